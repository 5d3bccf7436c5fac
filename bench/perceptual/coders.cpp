/*
 * Gives both encoders one calling form, PCM and bit rate in, MP3 bytes out, and turns the result
 * back into channels that line up with the source. Through encodes, decodes, settles the delay and
 * trims each channel to the source's length.
 */
#include "coders.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "decode.h"
#include "encode.h"
#include "measure.h"
#include "shine_coder.h"

namespace perceptual {

using stream_test::Pcm;

Coder Ours(std::string name, int preset, int mode) {
    // The lambda captures by value, so the Coder can outlive this call.
    return {std::move(name), [preset, mode](const Pcm &pcm, int kbps) {
                stream_test::EncodeSettings s;
                s.rate = pcm.rate;
                s.mode = mode;
                s.bitrate = kbps;
                s.preset = static_cast<MPEG_QUALITY>(preset);
                return stream_test::Encode(s, pcm).mp3;
            }};
}

Coder Shine() { return {"shine", bench::EncodeWithShine}; }

Decoded Through(const Coder &coder, const Pcm &pcm, int kbps, long lag) {
    const stream_test::DecodeResult d = stream_test::Decode(coder.encode(pcm, kbps));
    if (!d.Clean() || d.channels != pcm.channels) throw std::runtime_error(coder.name + ": the decoder found faults");
    Decoded out;
    out.lag = lag >= 0 ? lag
                       : stream_test::BestLag(stream_test::MonoMix(pcm.values, pcm.channels),
                                              stream_test::MonoMix(d.values, d.channels), 4 * 1152);
    for (int c = 0; c < d.channels; ++c) {
        std::vector<double> x = d.Channel(c);
        // The min keeps a lag longer than the decode from erasing past its end. The resize then
        // cuts or zero-pads: with a lag of 1105, 46080 decoded samples leave 44975, cut to 44100
        // for a one-second source at 44.1 kHz.
        x.erase(x.begin(), x.begin() + std::min<long>(out.lag, static_cast<long>(x.size())));
        x.resize(pcm.Frames(), 0.0);
        out.channels.push_back(std::move(x));
    }
    return out;
}

}  // namespace perceptual
