// Writes short whole streams that decode into a seed folder of the dispatch fuzzer, made by
// each format's own encoder as the tests make them: Ogg Vorbis (and two chained), Opus, and
// FLAC of 24 and 32 bits, native and in Ogg, so that the fuzzer starts inside the decoders and
// the wide-sample paths rather than at their headers.
//   usage: make_decoding_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SourceFiles.h"

namespace sf = source_files;

namespace {

std::vector<char> Bytes(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int Argc, char **Argv) {
    if (Argc != 2) {
        std::fprintf(stderr, "usage: make_decoding_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path Folder = Argv[1];
    std::filesystem::create_directories(Folder);
    auto In = [&](const char *Name) { return (Folder / Name).string(); };
    // A tenth of a second or less: a few frames of each, so that a run gets through many.
    const auto Stereo44 = sf::Tone(1000, 44100, 2, 2205), Mono8 = sf::Tone(440, 8000, 1, 400);
    const auto Stereo48 = sf::Tone(1000, 48000, 2, 2400);
    sf::WriteVorbis(In("vorbis-stereo"), Stereo44, 2, 44100, {{"TITLE", "seed"}});
    sf::WriteVorbis(In("vorbis-mono-8k"), Mono8, 1, 8000);
    sf::WriteOpus(In("opus-whole-stereo"), Stereo48, 2, 48000, {{"TITLE", "seed"}});
    sf::WriteOpus(In("opus-whole-mono"), Mono8, 1, 8000);
    sf::WriteFlac(In("flac-24-stereo"), Stereo44, 2, 44100, 24);
    sf::WriteFlac(In("flac-32-stereo"), Stereo48, 2, 48000, 32);
    sf::WriteFlac(In("flac-24-mono-ogg"), Mono8, 1, 8000, 24, true);
    sf::WriteFlac(In("flac-32-mono"), Mono8, 1, 8000, 32);
    // A FLAC stream as written to a pipe (no total: read to its end), and a Vorbis stream whose
    // granule positions start too low (read past the length they give).
    const auto Piped = sf::PipedFlac(Stereo44, 2, 44100, 16);
    std::ofstream(In("flac-piped"), std::ios::binary)
        .write(reinterpret_cast<const char *>(Piped.data()), static_cast<std::streamsize>(Piped.size()));
    // A second and a half: pages enough that the first audio page is not the last.
    sf::WriteVorbis(In("vorbis-negative-granules"), sf::Tone(1000, 44100, 2, 66150), 2, 44100, {},
                    {.GranuleShift = -30000});
    // Two Vorbis streams one after the other, each of its own serial number: the chained reading
    // (the same serial twice is refused).
    const auto First = Bytes(In("vorbis-negative-granules"));
    sf::WriteVorbis(In("scratch"), Stereo44, 2, 44100, {}, {.Serial = 4321});
    const auto Second = Bytes(In("scratch"));
    std::filesystem::remove(In("scratch"));
    std::ofstream Chain(In("vorbis-chained"), std::ios::binary);
    Chain.write(First.data(), static_cast<std::streamsize>(First.size()));
    Chain.write(Second.data(), static_cast<std::streamsize>(Second.size()));
    return Chain ? 0 : 1;
}
