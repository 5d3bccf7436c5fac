// MP3 sources made by our own encoder library (never another encoder), for the tests that
// link it and the stream tests' support (the MP3 reader's fixtures).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "encode.h"

namespace source_files {

// An MP3 of the samples (interleaved, in [-1, 1)), with its Info frame, so gapless; joint
// stereo for two channels. With Vbr, Kbps is the lowest rate.
inline std::vector<std::uint8_t> Mp3(const std::vector<double> &Samples, int Channels, int Rate, int Kbps,
                                     bool Vbr = false) {
    stream_test::Pcm Pcm;
    Pcm.rate = Rate;
    Pcm.channels = Channels;
    for (const double V : Samples) Pcm.values.push_back(static_cast<std::int16_t>(std::lrint(V * 32767)));
    stream_test::EncodeSettings S;
    S.rate = Rate;
    S.mode = Channels == 1 ? 3 : 1;
    S.bitrate = Kbps;
    S.vbr = Vbr;
    S.writeVbrHeader = true;
    return stream_test::Encode(S, Pcm).mp3;
}

}  // namespace source_files
