/*
 * Writes samples as a WAVE file with one format chunk and one data chunk, each number put out byte
 * by byte so that the host's byte order does not matter.
 */
#include "wave_file.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace perceptual {
namespace {

void Le(std::ofstream &out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

void WriteWave(const std::string &path, const stream_test::Pcm &pcm) {
    std::ofstream out(path, std::ios::binary);
    const auto data = static_cast<std::uint32_t>(pcm.values.size() * 2);
    const auto block = static_cast<std::uint32_t>(2 * pcm.channels);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36.
    Le(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    Le(out, 16, 4);
    Le(out, 1, 2);
    Le(out, static_cast<std::uint32_t>(pcm.channels), 2);
    Le(out, static_cast<std::uint32_t>(pcm.rate), 4);
    Le(out, static_cast<std::uint32_t>(pcm.rate) * block, 4);
    Le(out, block, 2);
    Le(out, 16, 2);
    out.write("data", 4);
    Le(out, data, 4);
    for (std::int16_t v : pcm.values) Le(out, static_cast<std::uint16_t>(v), 2);
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace perceptual
