// Source files of every kind the readers take, made in code with each format's own encoder
// library (libFLAC, libvorbisenc, libopusenc, libwavpack) or written byte by byte (AIFF, RIFX), so the
// tests need no sample files. Samples are interleaved, in [-1, 1).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace source_files {

using Bytes = std::vector<std::uint8_t>;
using Comments = std::vector<std::pair<std::string, std::string>>;  // Vorbis comment NAME, value

// A tone in every channel (amplitude 0.3, the second channel 0.25).
std::vector<double> Tone(double Hz, std::uint32_t Rate, int Channels, std::size_t Frames);

struct Picture {
    std::string Mime;
    Bytes Data;
    std::string Description;
    int Type = 3;  // FLAC's picture type: 3 the front cover
};

// FLAC (native or in Ogg) of Bits-bit samples, with comments and a PICTURE block when given.
void WriteFlac(const std::string &Path, const std::vector<double> &Samples, int Channels, std::uint32_t Rate,
               int Bits, bool InOgg = false, const Comments &Tags = {}, const Picture *Cover = nullptr);
// FLAC as an encoder writes it to a pipe: STREAMINFO without the total or the MD5 signature.
Bytes PipedFlac(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits);
// How an Ogg Vorbis stream is laid out: its serial number, a shift of every page's granule
// position (negative: as an old encoder wrote its first pages), and whether it goes after what
// the file holds already (a chain of streams).
struct OggLayout {
    int Serial = 1234;
    std::int64_t GranuleShift = 0;
    bool Append = false;
};
void WriteVorbis(const std::string &Path, const std::vector<double> &Samples, int Channels,
                 std::uint32_t Rate, const Comments &Tags = {}, const OggLayout &Layout = {});
void WriteOpus(const std::string &Path, const std::vector<double> &Samples, int Channels, std::uint32_t Rate,
               const Comments &Tags = {});

// WavPack of Bits-bit integers, or of 32-bit floats when Float, with APEv2 tags when given;
// hybrid at HybridKbps (0: lossless), then with its correction file in Wvc. Mask: the channel
// mask (0: none). A cover goes into the binary item "Cover Art (Front)".
struct WavPackFiles {
    Bytes Wv, Wvc;
};
WavPackFiles WavPack(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits,
                     bool Float = false, int HybridKbps = 0, const Comments &Tags = {},
                     std::uint32_t Mask = 0, const Picture *Cover = nullptr);

// AIFF (Compression empty) or AIFF-C with that compression type: "NONE", "twos", "sowt" for
// integers of Bits bits, "fl32", "fl64" for floats, "alaw", "ulaw" for G.711 codes.
// Text holds NAME, AUTH, ANNO chunks. CommAfterData puts the COMM chunk after SSND.
Bytes Aiff(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits,
           const std::string &Compression = "", const Comments &Text = {}, bool CommAfterData = false);
// A RIFX (big-endian WAVE) file of Bits-bit integers.
Bytes Rifx(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, int Bits);
// A WAVE file of G.711 codes (format 6 A-law, 7 mu-law) of the samples.
Bytes G711Wave(const std::vector<double> &Samples, int Channels, std::uint32_t Rate, bool ALaw);

}  // namespace source_files
