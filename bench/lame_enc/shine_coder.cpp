/*
 * Encodes a whole interleaved 16-bit signal in one call: it settles and checks the configuration,
 * opens an encoder, feeds it equal blocks, pushes silence through and flushes. Each stage appends
 * its bytes to the same vector, so the order of the encoder calls is the order of the stream.
 */
#include "shine_coder.h"

extern "C" {
#include <shine/layer3.h>
}

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace bench {

std::vector<std::uint8_t> EncodeWithShine(const stream_test::Pcm &pcm, int kbps) {
    shine_config_t config;
    // The defaults go in first, so the mode and bit rate assigned below override them.
    shine_set_config_mpeg_defaults(&config.mpeg);
    config.wave.channels = pcm.channels == 1 ? PCM_MONO : PCM_STEREO;
    config.wave.samplerate = pcm.rate;
    config.mpeg.mode = pcm.channels == 1 ? MONO : STEREO;
    config.mpeg.bitr = kbps;
    if (shine_check_config(pcm.rate, kbps) < 0)
        throw std::runtime_error("shine cannot encode this configuration");
    std::unique_ptr<shine_global_flags, void (*)(shine_t)> s(shine_initialise(&config), shine_close);
    if (!s) throw std::runtime_error("shine_initialise failed");
    // The encoder counts samples per channel, while the input is interleaved: 1152 samples of
    // stereo make a step of 2304 values.
    const std::size_t step = static_cast<std::size_t>(shine_samples_per_pass(s.get())) * pcm.channels;
    std::vector<std::int16_t> block(step);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < pcm.values.size(); i += step) {
        const std::size_t n = std::min(step, pcm.values.size() - i);
        // A short last block is padded with zeros, or it would repeat samples of the block before.
        // With 5000 values and a step of 2304, the third block holds 392 values and 1912 zeros.
        std::fill(std::copy_n(pcm.values.begin() + static_cast<std::ptrdiff_t>(i), n, block.begin()),
                  block.end(), 0);
        int written = 0;
        const unsigned char *data = shine_encode_buffer_interleaved(s.get(), block.data(), &written);
        out.insert(out.end(), data, data + written);
    }
    // two passes of silence bring the tail out through the encoder's delay
    std::fill(block.begin(), block.end(), 0);
    for (int tail = 0; tail < 2; ++tail) {
        int written = 0;
        const unsigned char *data = shine_encode_buffer_interleaved(s.get(), block.data(), &written);
        out.insert(out.end(), data, data + written);
    }
    int written = 0;
    const unsigned char *data = shine_flush(s.get(), &written);
    out.insert(out.end(), data, data + written);
    return out;
}

}  // namespace bench
