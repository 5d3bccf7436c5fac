// The choice of reader by signature, and what every reader shares.
#include "AudioReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "LameError.h"
#include "Readers.h"
#include "Signatures.h"

namespace {

// An ID3v2 tag that some writers put before a FLAC stream: its size, with its header.
std::uint64_t Id3v2Size(std::span<const std::uint8_t> Head) {
    if (Head.size() < 10 || std::memcmp(Head.data(), "ID3", 3) != 0) return 0;
    std::uint64_t Size = 0;
    for (int i = 6; i < 10; ++i) Size = Size << 7 | (Head[i] & 0x7F);
    return 10 + Size + ((Head[5] & 0x10) ? 10 : 0);  // with its footer
}

// A FLAC stream behind an ID3v2 tag (libFLAC skips the tag itself).
bool FlacBehindTag(TWaveSource &Source, std::span<const std::uint8_t> Head) {
    const std::uint64_t Start = Id3v2Size(Head);
    std::array<std::uint8_t, 4> After{};
    return Start != 0 && Source.Seek(Start) && Source.Read(After.data(), 4) == 4 &&
           std::memcmp(After.data(), "fLaC", 4) == 0;
}

}  // namespace

std::unique_ptr<TAudioReader> OpenOgg(TWaveSource &Source, const std::string &FileName) {
    std::array<std::uint8_t, 27 + 255 + 16> Page{};
    const std::uint32_t Got = Source.Read(Page.data(), static_cast<std::uint32_t>(Page.size()));
    if (!Source.Seek(0)) RefuseSource(FileName, "cannot seek in an Ogg stream");
    if (Got < 27) RefuseSource(FileName, "truncated Ogg stream");
    const std::size_t Packet = 27 + std::size_t{Page[26]};
    if (Got < Packet + 8) RefuseSource(FileName, "truncated Ogg stream");
    const TOggCodec *Codec = OggCodecOf(std::span(Page).first(Got).subspan(Packet));
    if (!Codec) RefuseSource(FileName, "an Ogg stream of a codec other than Vorbis, Opus or FLAC");
    if (!Codec->Open) RefuseKind(FileName, Codec->What);
    return Codec->Open(Source, FileName);
}

std::unique_ptr<TAudioReader> OpenWave(TWaveSource &Source, const std::string &FileName) {
    const TWaveFormat Layout = ReadWaveFormat(Source, FileName);
    return MakePcmReader(Source, FileName, Layout);
}

std::unique_ptr<TAudioReader> OpenNativeFlac(TWaveSource &Source, const std::string &FileName) {
    return MakeFlacReader(Source, FileName, false);
}

std::unique_ptr<TAudioReader> OpenOggFlac(TWaveSource &Source, const std::string &FileName) {
    return MakeFlacReader(Source, FileName, true);
}

void RefuseSource(const std::string &FileName, const std::string &Reason) {
    throw ELameError("Cannot encode file \"" + FullPath(FileName) + "\". " + Reason);
}

void RefuseKind(const std::string &FileName, const std::string &What) {
    throw EUnreadableKind("Cannot encode file \"" + FullPath(FileName) + "\". " + What);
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
    std::vector<std::uint8_t> Head(SignatureBytes);
    Head.resize(Source.Read(Head.data(), static_cast<std::uint32_t>(Head.size())));
    const bool Flac = FlacBehindTag(Source, Head);
    if (!Source.Seek(0)) RefuseSource(FileName, "cannot seek in the file");
    if (Flac) return OpenNativeFlac(Source, FileName);
    if (const TSignature *Kind = SignatureOf(Head)) {
        if (!Kind->Open) RefuseKind(FileName, Kind->What);
        return Kind->Open(Source, FileName);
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
