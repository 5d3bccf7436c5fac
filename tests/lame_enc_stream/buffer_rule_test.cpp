// VBR streams keep the decoder's buffer rule in every frame: a frame's main data begins no
// further back than the 7680-bit buffer leaves room for beside a mean frame at its bit rate.
// The rule bites at the high rates, where the room is less than main_data_begin can say, and
// at 44.1 kHz a mean frame is a fraction of a byte larger than an unpadded one.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "checks.h"

namespace stream_test {
namespace {

struct Material {
    const char *name;
    std::function<Pcm(int rate, int channels)> make;
};

const Material kMaterial[] = {
    {"Music", [](int r, int c) { return MusicLike(r, c, 4.0, 77); }},
    {"Castanets", [](int r, int c) { return Castanets(r, c, 4.0, 0.45, 5); }},
    {"Speech", [](int r, int c) { return SpeechLike(r, c, 4.0, 9); }},
    {"PinkNoise", [](int r, int c) { return PinkNoise(r, c, 4.0, 0.3, 12); }},
};

struct Row {
    int rate, mode, quality, material;
};

// 44.1 kHz stereo, where frames came closest to the bound, over every material and the scale;
// then the other rates and modes (16 kHz at 160 kbit/s has a bound below 255, too).
std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (int material = 0; material < 4; ++material)
        for (int quality : {0, 2, 5, 7, 9}) rows.push_back({44100, 0, quality, material});
    const Row others[] = {{44100, 1, 1, 0}, {44100, 1, 6, 1}, {32000, 0, 0, 0}, {48000, 1, 3, 1},
                          {48000, 3, 8, 2}, {22050, 0, 0, 0}, {16000, 1, 2, 1}, {24000, 0, 5, 3}};
    rows.insert(rows.end(), std::begin(others), std::end(others));
    return rows;
}

TEST(BufferRule, EveryVbrFrameLeavesRoomForAMeanFrame) {
    for (const Row &row : Rows()) {
        EncodeSettings s;
        s.rate = row.rate;
        s.mode = row.mode;
        s.vbr = true;
        s.vbrQuality = row.quality;
        s.bitrate = s.Mpeg1() ? 32 : 8;
        s.maxBitrate = s.Mpeg1() ? 320 : 160;
        s.preset = row.quality % 2 ? HIGH_QUALITY : NORMAL_QUALITY;
        const Material &m = kMaterial[row.material];
        SCOPED_TRACE(std::string(m.name) + " " + s.Describe());
        const Pcm pcm = m.make(s.rate, s.Channels());
        const EncodeResult r = Encode(s, pcm);
        const DecodeResult d = Decode(r.mp3);
        ASSERT_TRUE(d.Clean()) << d.messages;
        const SideInfo side = ReadSideInfo(r.mp3, r.tagFrameBytes, d.headers, s.Mpeg1(), s.Channels());
        ExpectBufferRule(side, d.headers, s.rate, s.Mpeg1());
    }
}

}  // namespace
}  // namespace stream_test
