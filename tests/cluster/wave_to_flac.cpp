// wave_to_flac IN.wav OUT.flac: a 16-bit PCM WAVE file with a canonical 44-byte header (as
// make_tree.py writes them) as a 16-bit FLAC file of the same samples, through libFLAC.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "SourceFiles.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wave_to_flac IN.wav OUT.flac\n");
        return 2;
    }
    std::ifstream In(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> Bytes{std::istreambuf_iterator<char>(In),
                                          std::istreambuf_iterator<char>()};
    auto Le = [&](std::size_t At, int Count) {
        std::uint32_t V = 0;
        for (int i = Count; i-- > 0;) V = V << 8 | Bytes[At + static_cast<std::size_t>(i)];
        return V;
    };
    if (Bytes.size() < 44 || Le(34, 2) != 16) {
        std::fprintf(stderr, "wave_to_flac: %s is no 16-bit WAVE file\n", argv[1]);
        return 1;
    }
    std::vector<double> Samples;
    for (std::size_t At = 44; At + 1 < Bytes.size(); At += 2)
        Samples.push_back(static_cast<std::int16_t>(Le(At, 2)) / 32768.0);
    source_files::WriteFlac(argv[2], Samples, static_cast<int>(Le(22, 2)), Le(24, 4), 16);
    return 0;
}
