// The choice of reader by signature, and what every reader shares.
#include "AudioReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "LameError.h"
#include "Readers.h"

namespace {

bool Is(const std::uint8_t *B, const char *Id) { return std::memcmp(B, Id, 4) == 0; }

// An ID3v2 tag that some writers put before a FLAC stream: its size, with its header.
std::uint64_t Id3v2Size(const std::array<std::uint8_t, 16> &Head) {
    if (std::memcmp(Head.data(), "ID3", 3) != 0) return 0;
    std::uint64_t Size = 0;
    for (int i = 6; i < 10; ++i) Size = Size << 7 | (Head[i] & 0x7F);
    return 10 + Size + ((Head[5] & 0x10) ? 10 : 0);  // with its footer
}

enum class TKind { Raw, Wave, Aiff, Flac, Ogg };

TKind KindOf(const std::array<std::uint8_t, 16> &Head, std::uint32_t Got) {
    const std::uint8_t *B = Head.data();
    if (Got >= 12 && Is(B + 8, "WAVE")) return TKind::Wave;  // RIFF, RF64, BW64, RIFX and any other
    if (Got >= 12 && Is(B, "FORM") && (Is(B + 8, "AIFF") || Is(B + 8, "AIFC"))) return TKind::Aiff;
    if (Got >= 4 && Is(B, "fLaC")) return TKind::Flac;
    if (Got >= 4 && Is(B, "OggS")) return TKind::Ogg;
    return TKind::Raw;
}

// The codec of an Ogg stream, from the first packet of its first page.
std::unique_ptr<TAudioReader> OpenOgg(TWaveSource &Source, const std::string &FileName) {
    std::array<std::uint8_t, 27 + 255 + 8> Page{};
    const std::uint32_t Got = Source.Read(Page.data(), static_cast<std::uint32_t>(Page.size()));
    if (!Source.Seek(0)) RefuseSource(FileName, "cannot seek in an Ogg stream");
    if (Got < 27) RefuseSource(FileName, "truncated Ogg stream");
    const std::size_t Packet = 27 + std::size_t{Page[26]};
    if (Got < Packet + 8) RefuseSource(FileName, "truncated Ogg stream");
    const std::uint8_t *P = Page.data() + Packet;
    if (std::memcmp(P, "\x01vorbis", 7) == 0) return MakeVorbisReader(Source, FileName);
    if (std::memcmp(P, "OpusHead", 8) == 0) return MakeOpusReader(Source, FileName);
    if (std::memcmp(P,
                    "\x7F"
                    "FLAC",
                    5) == 0)
        return MakeFlacReader(Source, FileName, true);
    RefuseSource(FileName, "an Ogg stream of a codec other than Vorbis, Opus or FLAC");
}

}  // namespace

void RefuseSource(const std::string &FileName, const std::string &Reason) {
    throw ELameError("Cannot encode file \"" + FullPath(FileName) + "\". " + Reason);
}

void RaiseDecodeError(const std::string &FileName, const std::string &What, std::uint64_t Frame,
                      std::uint32_t Rate) {
    const std::uint64_t Millis = Rate ? Frame * 1000 / Rate : 0;
    char At[48];
    std::snprintf(At, sizeof At, "%llu:%02llu.%03llu", static_cast<unsigned long long>(Millis / 60000),
                  static_cast<unsigned long long>(Millis / 1000 % 60),
                  static_cast<unsigned long long>(Millis % 1000));
    throw ELameError("Cannot decode file \"" + FullPath(FileName) + "\". " + What + " at " + At +
                     " (sample " + std::to_string(Frame) + ")");
}

void RaiseEarlyEnd(const std::string &FileName, std::uint64_t Total, std::uint64_t Frame,
                   std::uint32_t Rate) {
    RaiseDecodeError(FileName, "the stream ends before its " + std::to_string(Total) + " samples", Frame,
                     Rate);
}

bool SeekFrom(TWaveSource &Source, std::int64_t Offset, int Whence) {
    const std::int64_t Base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? Source.Position() : Source.Size();
    if (Base < 0 || Base + Offset < 0) return false;
    return Source.Seek(static_cast<std::uint64_t>(Base + Offset));
}

std::uint8_t *PutFloat(std::uint8_t *Out, float V) {
    const auto U = std::bit_cast<std::uint32_t>(V);
    for (int b = 0; b < 4; ++b) *Out++ = static_cast<std::uint8_t>(U >> (8 * b));
    return Out;
}

void CheckSourceLayout(const std::string &FileName, std::uint32_t Channels, std::uint32_t Rate) {
    if (Channels == 0) RefuseSource(FileName, "no channels");
    if (Channels > MaxSourceChannels) RefuseSource(FileName, "more than 8 channels");
    if (Rate < MinSourceRate || Rate > MaxSourceRate)
        RefuseSource(FileName, "unsupported sample rate: " + std::to_string(Rate) + " Hz");
}

namespace {

// A source without one whole frame would give an MP3 of silence under a success.
std::unique_ptr<TAudioReader> WithAudio(std::unique_ptr<TAudioReader> Reader, const std::string &FileName) {
    const TWaveFormat &F = Reader->Format();
    const std::uint32_t Frame = F.Wave ? F.BlockAlign : 2;  // raw: one 16-bit value at least
    if (F.DataSize < std::max<std::uint32_t>(Frame, 1)) RefuseSource(FileName, "no audio");
    return Reader;
}

std::unique_ptr<TAudioReader> OpenByKind(TWaveSource &Source, const std::string &FileName) {
    std::array<std::uint8_t, 16> Head{};
    std::uint32_t Got = Source.Read(Head.data(), static_cast<std::uint32_t>(Head.size()));
    TKind Kind = KindOf(Head, Got);
    std::uint64_t Start = 0;
    if (Kind == TKind::Raw && Got == Head.size() && (Start = Id3v2Size(Head)) != 0 && Source.Seek(Start)) {
        std::array<std::uint8_t, 16> After{};
        const std::uint32_t AfterGot = Source.Read(After.data(), static_cast<std::uint32_t>(After.size()));
        if (KindOf(After, AfterGot) == TKind::Flac) Kind = TKind::Flac;  // libFLAC skips the tag itself
    }
    if (!Source.Seek(0)) RefuseSource(FileName, "cannot seek in the file");
    switch (Kind) {
        case TKind::Wave: {
            const TWaveFormat Layout = ReadWaveFormat(Source, FileName);
            return MakePcmReader(Source, FileName, Layout);
        }
        case TKind::Aiff:
            return MakeAiffReader(Source, FileName);
        case TKind::Flac:
            return MakeFlacReader(Source, FileName, false);
        case TKind::Ogg:
            return OpenOgg(Source, FileName);
        case TKind::Raw:
            break;
    }
    TWaveFormat Raw;
    const std::int64_t Size = Source.Size();
    if (Size > 0xFFFFFFFF) RefuseSource(FileName, "more than 4 GiB of data");
    Raw.DataSize = static_cast<std::uint32_t>(Size > 0 ? Size : 0);
    return MakePcmReader(Source, FileName, Raw);
}

}  // namespace

std::unique_ptr<TAudioReader> OpenAudioReader(TWaveSource &Source, const std::string &FileName) {
    return WithAudio(OpenByKind(Source, FileName), FileName);
}

TWaveFormat ReadAudioFile(const std::string &FileName) {
    TFileStream Stream(FileName, fmOpenSource);
    TWaveFileSource Source(Stream);
    return OpenAudioReader(Source, FileName)->Format();
}
