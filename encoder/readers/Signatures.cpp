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

// Tried in this order; the first that matches decides.
const std::array<TSignature, 47> Signatures = {{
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
