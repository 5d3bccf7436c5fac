// Writes the seeds of the MP3 and WavPack readers (and a few for the dispatch) into
// OUT/<fuzzer>/: short streams of our own encoder library and of libwavpack's encoder, which
// make_seeds.py cannot build byte by byte. fuzz/run.sh runs it after make_seeds.py.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Mp3Source.h"
#include "SourceFiles.h"

namespace {

namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

// Creates the parent folders first, since an ofstream opens a file but makes no directories. A
// seed already there is replaced, so the program can run again over the same OUT.
void Put(const std::filesystem::path &Path, const Bytes &B) {
    std::filesystem::create_directories(Path.parent_path());
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char *>(B.data()), static_cast<std::streamsize>(B.size()));
}

// The WavPack fuzzer's input: the correction file's length, the correction file, the file.
Bytes WithCorrection(const sf::WavPackFiles &W) {
    const auto N = static_cast<std::uint32_t>(W.Wvc.size());
    // Low byte first, in four bytes: a correction file of 300 bytes gives 44, 1, 0, 0. Without one
    // the length is four zero bytes and the WavPack file follows at once.
    Bytes B = {static_cast<std::uint8_t>(N), static_cast<std::uint8_t>(N >> 8),
               static_cast<std::uint8_t>(N >> 16), static_cast<std::uint8_t>(N >> 24)};
    B.insert(B.end(), W.Wvc.begin(), W.Wvc.end());
    B.insert(B.end(), W.Wv.begin(), W.Wv.end());
    return B;
}

// A comes by value and grows as a copy, so main can go on using Id3 for the next seed.
Bytes Joined(Bytes A, const Bytes &B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

}  // namespace

int main(int Count, char **Args) {
    if (Count != 2) {
        std::fprintf(stderr, "usage: make_codec_seeds OUT\n");
        return 2;
    }
    const std::filesystem::path Out = Args[1];
    // The last argument counts frames, not values: 4410 at 44100 Hz and 2205 at 22050 Hz are both
    // a tenth of a second.
    const auto Stereo = sf::Tone(440, 44100, 2, 4410), Mono = sf::Tone(440, 22050, 1, 2205);
    // A whole ID3v2.4 tag of 20 bytes: the ten-byte header gives a size of 10, which leaves the
    // header out, and ten zero bytes of padding fill it. The MPEG audio must begin right behind
    // them.
    const Bytes Id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    const Bytes Cbr = sf::Mp3(Stereo, 2, 44100, 128), Vbr = sf::Mp3(Mono, 1, 22050, 32, true);
    Put(Out / "mp3_reader/cbr-stereo-44k", Cbr);
    Put(Out / "mp3_reader/vbr-mono-22k", Vbr);
    Put(Out / "mp3_reader/behind-id3v2", Joined(Id3, Cbr));
    // Half the bytes, wherever that falls, so the stream may end inside a frame.
    Put(Out / "mp3_reader/cut",
        Bytes(Cbr.begin(), Cbr.begin() + static_cast<std::ptrdiff_t>(Cbr.size() / 2)));
    Put(Out / "source_dispatch/mp3", Cbr);
    Put(Out / "source_dispatch/mp3-behind-id3v2", Joined(Id3, Vbr));

    const auto Surround = sf::Tone(440, 48000, 6, 960);
    const sf::WavPackFiles Hybrid = sf::WavPack(Stereo, 2, 44100, 16, false, 128);
    Put(Out / "wavpack_reader/lossless-16-stereo", WithCorrection(sf::WavPack(Stereo, 2, 44100, 16)));
    // 0x60F sets bits 0 to 3, 9 and 10, while 0x3F in the dispatch seed sets bits 0 to 5: six bits
    // for six channels both times, but two different layouts.
    Put(Out / "wavpack_reader/24-bit-5.1",
        WithCorrection(sf::WavPack(Surround, 6, 48000, 24, false, 0, {}, 0x60F)));
    Put(Out / "wavpack_reader/float-mono", WithCorrection(sf::WavPack(Mono, 1, 22050, 32, true)));
    Put(Out / "wavpack_reader/hybrid-with-correction", WithCorrection(Hybrid));
    // The same hybrid stream with an empty correction file, so that the reader has to manage on
    // the lossy part.
    Put(Out / "wavpack_reader/hybrid-alone", WithCorrection({Hybrid.Wv, {}}));
    Put(Out / "wavpack_reader/tagged",
        WithCorrection(sf::WavPack(Mono, 1, 22050, 8, false, 0, {{"Title", "x"}, {"Artist", "y"}})));
    // No length in front here: the dispatch fuzzer takes its whole input as the file, and a prefix
    // would push the signature away from the start.
    Put(Out / "source_dispatch/wavpack", sf::WavPack(Stereo, 2, 44100, 16).Wv);
    Put(Out / "source_dispatch/wavpack-5.1", sf::WavPack(Surround, 6, 48000, 16, false, 0, {}, 0x3F).Wv);
    return 0;
}
