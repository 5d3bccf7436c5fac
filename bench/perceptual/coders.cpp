#include "coders.h"

extern "C" {
#include <shine/layer3.h>
}

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "decode.h"
#include "encode.h"
#include "measure.h"

namespace perceptual {

using stream_test::Pcm;

Coder Ours(std::string name, int preset, int mode) {
    return {std::move(name), [preset, mode](const Pcm &pcm, int kbps) {
                stream_test::EncodeSettings s;
                s.rate = pcm.rate;
                s.mode = mode;
                s.bitrate = kbps;
                s.preset = static_cast<MPEG_QUALITY>(preset);
                return stream_test::Encode(s, pcm).mp3;
            }};
}

namespace {

std::vector<std::uint8_t> ShineEncode(const Pcm &pcm, int kbps) {
    shine_config_t config;
    shine_set_config_mpeg_defaults(&config.mpeg);
    config.wave.channels = pcm.channels == 1 ? PCM_MONO : PCM_STEREO;
    config.wave.samplerate = pcm.rate;
    config.mpeg.mode = pcm.channels == 1 ? MONO : STEREO;
    config.mpeg.bitr = kbps;
    if (shine_check_config(pcm.rate, kbps) < 0) throw std::runtime_error("shine refuses the configuration");
    std::unique_ptr<shine_global_flags, void (*)(shine_t)> s(shine_initialise(&config), shine_close);
    if (!s) throw std::runtime_error("shine_initialise failed");
    const auto step = static_cast<std::size_t>(shine_samples_per_pass(s.get())) * static_cast<std::size_t>(pcm.channels);
    std::vector<std::int16_t> block(step);
    std::vector<std::uint8_t> out;
    auto take = [&](const unsigned char *data, int written) { out.insert(out.end(), data, data + written); };
    // two blocks of silence after the input bring its tail out through the delay
    for (std::size_t i = 0; i < pcm.values.size() + 2 * step; i += step) {
        std::fill(block.begin(), block.end(), 0);
        if (i < pcm.values.size())
            std::copy_n(pcm.values.begin() + static_cast<std::ptrdiff_t>(i), std::min(step, pcm.values.size() - i),
                        block.begin());
        int written = 0;
        const unsigned char *data = shine_encode_buffer_interleaved(s.get(), block.data(), &written);
        take(data, written);
    }
    int written = 0;
    const unsigned char *data = shine_flush(s.get(), &written);
    take(data, written);
    return out;
}

}  // namespace

Coder Shine() { return {"shine", ShineEncode}; }

Decoded Through(const Coder &coder, const Pcm &pcm, int kbps, long lag) {
    const stream_test::DecodeResult d = stream_test::Decode(coder.encode(pcm, kbps));
    if (!d.Clean() || d.channels != pcm.channels) throw std::runtime_error(coder.name + ": the decoder found faults");
    Decoded out;
    out.lag = lag >= 0 ? lag
                       : stream_test::BestLag(stream_test::MonoMix(pcm.values, pcm.channels),
                                              stream_test::MonoMix(d.values, d.channels), 4 * 1152);
    for (int c = 0; c < d.channels; ++c) {
        std::vector<double> x = d.Channel(c);
        x.erase(x.begin(), x.begin() + std::min<long>(out.lag, static_cast<long>(x.size())));
        x.resize(pcm.Frames(), 0.0);
        out.channels.push_back(std::move(x));
    }
    return out;
}

}  // namespace perceptual
