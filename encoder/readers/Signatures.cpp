#include "Signatures.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "Readers.h"

namespace {

using namespace std::string_view_literals;

bool Has(std::span<const std::uint8_t> Head, std::size_t Offset, std::string_view Magic) {
    return Head.size() >= Offset + Magic.size() &&
           std::equal(Magic.begin(), Magic.end(), Head.begin() + static_cast<std::ptrdiff_t>(Offset),
                      [](char M, std::uint8_t B) { return static_cast<std::uint8_t>(M) == B; });
}

bool IsMpegAudio(std::span<const std::uint8_t> Head, bool LayerThree) {
    int Layer = 0;
    return StartsMpegAudio(Head, &Layer) && (Layer == 3) == LayerThree;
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

std::uint32_t Little32(std::span<const std::uint8_t> Head, std::size_t At) {
    return std::uint32_t{Head[At]} | std::uint32_t{Head[At + 1]} << 8 | std::uint32_t{Head[At + 2]} << 16 |
           std::uint32_t{Head[At + 3]} << 24;
}
std::uint32_t Big32(std::span<const std::uint8_t> Head, std::size_t At) {
    return std::uint32_t{Head[At]} << 24 | std::uint32_t{Head[At + 1]} << 16 |
           std::uint32_t{Head[At + 2]} << 8 | std::uint32_t{Head[At + 3]};
}

// The bytes of the (E-)AC-3 frame at Head's start, 0 when it is none.
std::size_t Ac3FrameBytes(std::span<const std::uint8_t> Head) {
    if (Head.size() < 6 || Head[0] != 0x0B || Head[1] != 0x77) return 0;
    const int Bsid = Head[5] >> 3;
    if (Bsid > 16) return 0;
    if (Bsid > 10) return (std::size_t{Head[2] & 7u} << 8 | Head[3]) * 2 + 2;  // E-AC-3: its size in words
    const int Rate = Head[4] >> 6, Code = Head[4] & 0x3F;
    if (Rate == 3 || Code > 37) return 0;
    static constexpr std::array<std::size_t, 19> Kbits = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                          192, 224, 256, 320, 384, 448, 512, 576, 640};
    const std::size_t K = Kbits[static_cast<std::size_t>(Code / 2)];
    // 1536 samples a frame, in 16-bit words: at 44.1 kHz the odd codes take one word more.
    const std::size_t Words = Rate == 0 ? K * 2 : Rate == 2 ? K * 3 : K * 320 / 147 + (Code & 1);
    return Words * 2;
}

// AC-3 or E-AC-3 frames: a sync word and a frame size, confirmed by the next frame's.
bool IsAc3(std::span<const std::uint8_t> Head) {
    const std::size_t Bytes = Ac3FrameBytes(Head);
    return Bytes >= 6 && Bytes < Head.size() && Ac3FrameBytes(Head.subspan(Bytes)) != 0;
}

// A BMP's header gives the file's length.
bool IsBmp(std::span<const std::uint8_t> Head, std::uint64_t FileSize) {
    return Head.size() >= 6 && FileSize != 0 && Little32(Head, 2) == FileSize;
}

// A Windows program: the DOS header's offset at 0x3C leads to the PE header.
bool IsPe(std::span<const std::uint8_t> Head) {
    if (Head.size() < 0x40) return false;
    const std::uint32_t At = Little32(Head, 0x3C);
    return At >= 0x40 && Has(Head, At, std::string_view("PE\0\0", 4));
}

// A QuickTime movie's first atom: a size that fits the file (0: to its end, 1: a 64-bit size
// after the type), and where the file goes on after it, the next atom's type in letters.
bool IsQuickTimeAtom(std::span<const std::uint8_t> Head, std::uint64_t FileSize) {
    if (Head.size() < 8) return false;
    const std::uint32_t Size = Big32(Head, 0);
    if (Size == 0 || Size == 1) return true;
    if (Size < 8 || (FileSize != 0 && Size > FileSize)) return false;
    if (Size + 8 > Head.size()) return true;
    return std::all_of(Head.begin() + Size + 4, Head.begin() + Size + 8,
                       [](std::uint8_t B) { return B >= 0x20 && B < 0x7F; });
}

// Whether Text holds only characters of a text (whitespace and no other control characters),
// as UTF-8; a sequence cut at the end of the bytes looked at counts.
bool IsUtf8Text(std::span<const std::uint8_t> Text) {
    for (std::size_t i = 0; i < Text.size();) {
        const std::uint8_t B = Text[i];
        if (B < 0x80) {
            if (B < 0x20 && B != '\t' && B != '\n' && B != '\r' && B != '\f') return false;
            if (B == 0x7F) return false;
            ++i;
            continue;
        }
        const std::size_t Length = B >= 0xC2 && B < 0xE0   ? 2
                                   : B >= 0xE0 && B < 0xF0 ? 3
                                   : B >= 0xF0 && B < 0xF5 ? 4
                                                           : 0;
        if (Length == 0) return false;
        for (std::size_t k = 1; k < Length; ++k)
            if (i + k < Text.size() && (Text[i + k] & 0xC0) != 0x80) return false;
        i += Length;
    }
    return true;
}

// Text after a UTF-8 byte-order mark: the bytes after it read as text.
bool IsUtf8BomText(std::span<const std::uint8_t> Head) {
    return Head.size() > 3 && IsUtf8Text(Head.subspan(3, std::min<std::size_t>(Head.size() - 3, 1024)));
}

// Text after a UTF-16 mark: its first characters (up to 64, 4 at least) whitespace, ASCII,
// Latin, Cyrillic or punctuation; samples that start with the mark's value do not go on so.
bool IsUtf16Text(std::span<const std::uint8_t> Head, bool BigEndian) {
    const std::size_t Units = std::min<std::size_t>((Head.size() - 2) / 2, 64);
    if (Units < 4) return false;
    for (std::size_t i = 0; i < Units; ++i) {
        const std::uint8_t A = Head[2 + 2 * i], B = Head[3 + 2 * i];
        const unsigned U = BigEndian ? A << 8 | B : B << 8 | A;
        const bool Text = U == '\t' || U == '\n' || U == '\r' || (U >= 0x20 && U < 0x7F) ||
                          (U >= 0xA0 && U < 0x250) || (U >= 0x400 && U < 0x530) ||
                          (U >= 0x2000 && U < 0x2070);
        if (!Text) return false;
    }
    return true;
}
bool IsUtf16LeText(std::span<const std::uint8_t> Head) { return IsUtf16Text(Head, false); }
bool IsUtf16BeText(std::span<const std::uint8_t> Head) { return IsUtf16Text(Head, true); }

// An HTML page: "<!DOCTYPE" or "<html" in any case, after whitespace.
bool IsHtml(std::span<const std::uint8_t> Head) {
    std::size_t i = 0;
    while (i < Head.size() && i < 256 &&
           (Head[i] == ' ' || Head[i] == '\t' || Head[i] == '\r' || Head[i] == '\n'))
        ++i;
    const auto Starts = [&](std::string_view Word) {
        if (Head.size() < i + Word.size()) return false;
        for (std::size_t k = 0; k < Word.size(); ++k)
            if (std::tolower(Head[i + k]) != Word[k]) return false;
        return true;
    };
    return Starts("<!doctype") || Starts("<html");
}

// Tried in this order; the first that matches decides.
const std::array<TSignature, 61> Signatures = {{
    // What the readers take.
    {8, "WAVE"sv, "", "a WAVE file", OpenWave},  // RIFF, RIFX, RF64, BW64
    {0, "FORM"sv, "AIFF", "an AIFF file", MakeAiffReader},
    {0, "FORM"sv, "AIFC", "an AIFF-C file", MakeAiffReader},
    {0, "fLaC"sv, "", "a FLAC file", OpenNativeFlac},
    {0, "OggS"sv, "", "an Ogg stream", OpenOgg},
    // Audio of kinds no reader takes.
    {0, "ID3"sv, "", "an MP3 file (behind an ID3v2 tag)", MakeMp3Reader},  // FLAC behind one is found first
    {0, "\xFF"sv, "", "an MP3 file", MakeMp3Reader, IsMp3},
    {0, "\xFF"sv, "", "an MPEG audio file of layer I or II", MakeMp3Reader, IsMp2},
    {0, "\xFF"sv, "", "an AAC stream (ADTS), a kind of audio this program does not read", nullptr, IsAdts},
    {0, "wvpk"sv, "", "a WavPack file", MakeWavPackReader},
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
    {0, "\x0B\x77"sv, "", "an AC-3 (Dolby Digital) stream, a kind of audio this program does not read",
     nullptr, IsAc3},
    {4, "moov"sv, "", "a QuickTime movie, a kind this program does not read", nullptr, nullptr,
     IsQuickTimeAtom},
    {4, "mdat"sv, "", "a QuickTime movie, a kind this program does not read", nullptr, nullptr,
     IsQuickTimeAtom},
    {4, "wide"sv, "", "a QuickTime movie, a kind this program does not read", nullptr, nullptr,
     IsQuickTimeAtom},
    {4, "free"sv, "", "a QuickTime movie, a kind this program does not read", nullptr, nullptr,
     IsQuickTimeAtom},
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
    {0, "BM"sv, "", "a BMP image, not audio", nullptr, nullptr, IsBmp},
    {0, "MZ"sv, "", "a Windows program, not audio", nullptr, IsPe},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "",
     "an OLE compound document (such as an Office 97-2003 file), not audio", nullptr},
    {0x8001, "CD001"sv, "", "a CD or DVD image (ISO 9660), not audio", nullptr},
    {0, "SQLite format 3\0"sv, "", "an SQLite database, not audio", nullptr},
    {0, "\xEF\xBB\xBF"sv, "", "a text file (UTF-8), not audio", nullptr, IsUtf8BomText},
    {0, "\xFF\xFE"sv, "", "a text file (UTF-16), not audio", nullptr, IsUtf16LeText},
    {0, "\xFE\xFF"sv, "", "a text file (UTF-16), not audio", nullptr, IsUtf16BeText},
    {0, ""sv, "", "an HTML document, not audio", nullptr, IsHtml},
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

const TSignature *SignatureOf(std::span<const std::uint8_t> Head, std::uint64_t FileSize) {
    const auto Row = std::ranges::find_if(Signatures, [&](const TSignature &S) {
        return Has(Head, S.Offset, S.Magic) && (S.Form.empty() || Has(Head, 8, S.Form)) &&
               (!S.Confirm || S.Confirm(Head)) && (!S.ConfirmSized || S.ConfirmSized(Head, FileSize));
    });
    return Row == Signatures.end() ? nullptr : &*Row;
}

const TOggCodec *OggCodecOf(std::span<const std::uint8_t> Packet) {
    const auto Row =
        std::ranges::find_if(OggCodecs, [&](const TOggCodec &C) { return Has(Packet, 0, C.Magic); });
    return Row == OggCodecs.end() ? nullptr : &*Row;
}
