#include "Signatures.h"

#include <algorithm>
#include <array>

#include "Readers.h"

namespace {

using namespace std::string_view_literals;

bool Has(std::span<const std::uint8_t> Head, std::size_t Offset, std::string_view Magic) {
    return Head.size() >= Offset + Magic.size() &&
           std::equal(Magic.begin(), Magic.end(), Head.begin() + static_cast<std::ptrdiff_t>(Offset),
                      [](char M, std::uint8_t B) { return static_cast<std::uint8_t>(M) == B; });
}

// The length of the MPEG audio frame (Layer I to III, any version) whose header is at B, or
// 0 when the four bytes are no valid header. Layer is 1 to 3.
std::size_t MpegFrameBytes(const std::uint8_t *B, int &Layer) {
    if (B[0] != 0xFF || (B[1] & 0xE0) != 0xE0) return 0;
    const int Version = (B[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    Layer = 4 - ((B[1] >> 1) & 3);
    const int RateIndex = B[2] >> 4, FreqIndex = (B[2] >> 2) & 3, Padding = (B[2] >> 1) & 1;
    if (Version == 1 || Layer == 4 || RateIndex == 0 || RateIndex == 15 || FreqIndex == 3) return 0;
    static constexpr std::array<std::array<std::uint16_t, 15>, 3> Mpeg1 = {{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    }};
    static constexpr std::array<std::array<std::uint16_t, 15>, 2> Mpeg2 = {{
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    }};
    static constexpr std::array<std::uint32_t, 3> Rates = {44100, 48000, 32000};
    const bool One = Version == 3;
    const std::uint32_t Kbps = One ? Mpeg1[Layer - 1][RateIndex] : Mpeg2[Layer == 1 ? 0 : 1][RateIndex];
    const std::uint32_t Hz = Rates[FreqIndex] >> (One ? 0 : Version == 2 ? 1 : 2);
    if (Layer == 1) return (12 * Kbps * 1000 / Hz + Padding) * 4;
    const std::uint32_t Slots = Layer == 3 && !One ? 72 : 144;
    return Slots * Kbps * 1000 / Hz + Padding;
}

// A frame header at the start and a second one where the first frame ends (or the file ending
// there): two chance matches in raw samples are all but impossible.
bool IsMpegAudio(std::span<const std::uint8_t> Head, bool LayerThree) {
    int Layer = 0, Next = 0;
    if (Head.size() < 4) return false;
    const std::size_t Bytes = MpegFrameBytes(Head.data(), Layer);
    if (Bytes == 0 || (Layer == 3) != LayerThree) return false;
    if (Bytes == Head.size()) return true;
    return Bytes + 4 <= Head.size() && MpegFrameBytes(Head.data() + Bytes, Next) != 0 && Next == Layer &&
           (Head[Bytes + 1] & 0x18) == (Head[1] & 0x18);
}
bool IsMp3(std::span<const std::uint8_t> Head) { return IsMpegAudio(Head, true); }
bool IsMp2(std::span<const std::uint8_t> Head) { return IsMpegAudio(Head, false); }

// AAC in ADTS frames: a 12-bit sync, layer 0, and the frame's length in 13 bits; confirmed
// by the next frame's sync.
bool IsAdts(std::span<const std::uint8_t> Head) {
    if (Head.size() < 7 || Head[0] != 0xFF || (Head[1] & 0xF6) != 0xF0) return false;
    const std::size_t Bytes = static_cast<std::size_t>((Head[3] & 3) << 11 | Head[4] << 3 | Head[5] >> 5);
    if (Bytes < 7) return false;
    if (Bytes == Head.size()) return true;
    return Bytes + 2 <= Head.size() && Head[Bytes] == 0xFF && (Head[Bytes + 1] & 0xF6) == 0xF0;
}

// Tried in this order; the first that matches decides.
const std::array<TSignature, 47> Signatures = {{
    // What the readers take.
    {8, "WAVE"sv, "", "a WAVE file", OpenWave},  // RIFF, RIFX, RF64, BW64
    {0, "FORM"sv, "AIFF", "an AIFF file", MakeAiffReader},
    {0, "FORM"sv, "AIFC", "an AIFF-C file", MakeAiffReader},
    {0, "fLaC"sv, "", "a FLAC file", OpenNativeFlac},
    {0, "OggS"sv, "", "an Ogg stream", OpenOgg},
    // Audio of kinds no reader takes.
    {0, "ID3"sv, "", "an MP3 file (it starts with an ID3v2 tag), a kind of audio this program does not read",
     nullptr},
    {0, "\xFF"sv, "", "an MP3 file, a kind of audio this program does not read", nullptr, IsMp3},
    {0, "\xFF"sv, "", "an MPEG audio file of layer I or II, a kind of audio this program does not read",
     nullptr, IsMp2},
    {0, "\xFF"sv, "", "an AAC stream (ADTS), a kind of audio this program does not read", nullptr, IsAdts},
    {0, "wvpk"sv, "", "a WavPack file, a kind of audio this program does not read", nullptr},
    {4, "ftyp"sv, "", "an MP4 file (M4A, AAC or ALAC audio, or video), a kind this program does not read",
     nullptr},
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv, "",
     "an ASF file (WMA or WMV), a kind this program does not read", nullptr},
    {0, "\x1A\x45\xDF\xA3"sv, "", "a Matroska or WebM file, a kind this program does not read", nullptr},
    {0, "MAC "sv, "", "a Monkey's Audio file, a kind of audio this program does not read", nullptr},
    {0, "MPCK"sv, "", "a Musepack file, a kind of audio this program does not read", nullptr},
    {0, "MP+"sv, "", "a Musepack file, a kind of audio this program does not read", nullptr},
    {0, "TTA1"sv, "", "a TTA file, a kind of audio this program does not read", nullptr},
    {0, "caff"sv, "", "a Core Audio file (CAF), a kind of audio this program does not read", nullptr},
    {0, ".snd"sv, "", "a Sun audio file (.au), a kind of audio this program does not read", nullptr},
    {0, "#!AMR"sv, "", "an AMR file, a kind of audio this program does not read", nullptr},
    {0, "DSD "sv, "", "a DSD audio file (DSF), a kind of audio this program does not read", nullptr},
    {0, "FRM8"sv, "", "a DSD audio file (DFF), a kind of audio this program does not read", nullptr},
    {0, "MThd"sv, "", "a MIDI file: notes to be played, not recorded sound", nullptr},
    // Containers of other things.
    {0, "RIFF"sv, "AVI ", "an AVI video, not audio", nullptr},
    {0, "RIFF"sv, "WEBP", "a WebP image, not audio", nullptr},
    {0, "RIFF"sv, "", "a RIFF file that is not WAVE audio", nullptr},
    {0, "RIFX"sv, "", "a RIFF file that is not WAVE audio", nullptr},
    {0, "FORM"sv, "", "an IFF file that is not AIFF audio", nullptr},
    {0, "\x89PNG\r\n\x1A\n"sv, "", "a PNG image, not audio", nullptr},
    {0, "\xFF\xD8\xFF"sv, "", "a JPEG image, not audio", nullptr},
    {0, "GIF87a"sv, "", "a GIF image, not audio", nullptr},
    {0, "GIF89a"sv, "", "a GIF image, not audio", nullptr},
    {0, "II*\0"sv, "", "a TIFF image, not audio", nullptr},
    {0, "MM\0*"sv, "", "a TIFF image, not audio", nullptr},
    {0, "%PDF-"sv, "", "a PDF document, not audio", nullptr},
    {0, "PK\x03\x04"sv, "", "a ZIP archive (or a document made of one), not audio", nullptr},
    {0, "PK\x05\x06"sv, "", "a ZIP archive, not audio", nullptr},
    {0, "\x1F\x8B\x08"sv, "", "a gzip archive, not audio", nullptr},
    {0, "BZh"sv, "", "a bzip2 archive, not audio", nullptr},
    {0,
     "\xFD"
     "7zXZ\0"sv,
     "", "an xz archive, not audio", nullptr},
    {0, "\x28\xB5\x2F\xFD"sv, "", "a Zstandard archive, not audio", nullptr},
    {0, "7z\xBC\xAF\x27\x1C"sv, "", "a 7z archive, not audio", nullptr},
    {0, "Rar!\x1A\x07"sv, "", "a RAR archive, not audio", nullptr},
    {257, "ustar"sv, "", "a tar archive, not audio", nullptr},
    {0,
     "\x7F"
     "ELF"sv,
     "", "a program (ELF), not audio", nullptr},
    {0, "<?xml"sv, "", "an XML document, not audio", nullptr},
    {0, "{\\rtf"sv, "", "an RTF document, not audio", nullptr},
}};

// The first packet of an Ogg stream's first page.
const std::array<TOggCodec, 8> OggCodecs = {{
    {"\x01vorbis"sv, "Ogg Vorbis", MakeVorbisReader},
    {"OpusHead"sv, "Opus", MakeOpusReader},
    {"\x7F"
     "FLAC"sv,
     "Ogg FLAC", OpenOggFlac},
    {"Speex   "sv, "an Ogg Speex stream, a kind of audio this program does not read", nullptr},
    {"\x80theora"sv, "an Ogg Theora video, not audio", nullptr},
    {"fishead\0"sv, "an Ogg stream that starts with a Skeleton index, which this program does not read",
     nullptr},
    {"\x80kate\0\0\0"sv, "an Ogg Kate stream (subtitles), not audio", nullptr},
    {"OVP80"sv, "an Ogg VP8 video, not audio", nullptr},
}};

}  // namespace

const TSignature *SignatureOf(std::span<const std::uint8_t> Head) {
    const auto Row = std::ranges::find_if(Signatures, [&](const TSignature &S) {
        return Has(Head, S.Offset, S.Magic) && (S.Form.empty() || Has(Head, 8, S.Form)) &&
               (!S.Confirm || S.Confirm(Head));
    });
    return Row == Signatures.end() ? nullptr : &*Row;
}

const TOggCodec *OggCodecOf(std::span<const std::uint8_t> Packet) {
    const auto Row =
        std::ranges::find_if(OggCodecs, [&](const TOggCodec &C) { return Has(Packet, 0, C.Magic); });
    return Row == OggCodecs.end() ? nullptr : &*Row;
}
