// The choice of reader by signature, and what every reader shares.
#include "AudioReader.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
#include <vector>

#include "LameError.h"
#include "Readers.h"
#include "Signatures.h"

namespace {

// An ID3v2 tag that some writers put before a FLAC stream: its size, with its header.
std::uint64_t Id3v2Size(std::span<const std::uint8_t> Head) {
    // Zero stands for "no tag" here, and FlacBehindTag reads it so; ten bytes are the tag's whole
    // header, so a shorter head cannot hold its size.
    if (Head.size() < 10 || std::memcmp(Head.data(), "ID3", 3) != 0) return 0;
    std::uint64_t Size = 0;
    // Each size byte carries seven bits, the highest first: bytes 0, 0, 2, 1 give 2 * 128 + 1 =
    // 257, hence 267 with the header and 277 when a footer follows.
    for (int i = 6; i < 10; ++i) Size = Size << 7 | (Head[i] & 0x7F);
    return 10 + Size + ((Head[5] & 0x10) ? 10 : 0);  // with its footer
}

// A FLAC stream behind an ID3v2 tag (libFLAC skips the tag itself).
bool FlacBehindTag(TWaveSource &Source, std::span<const std::uint8_t> Head) {
    const std::uint64_t Start = Id3v2Size(Head);
    std::array<std::uint8_t, 4> After{};
    // Leaves the source wherever the last seek or read put it, so the caller has to seek back to
    // the start whatever the answer.
    return Start != 0 && Source.Seek(Start) && Source.Read(After.data(), 4) == 4 &&
           std::memcmp(After.data(), "fLaC", 4) == 0;
}

// An Ogg page's checksum: CRC-32 of polynomial 0x04C11DB7, unreflected, over the page with
// its checksum field zero.
bool OggPageChecksumHolds(std::span<const std::uint8_t> Page) {
    static const auto Table = [] {
        std::array<std::uint32_t, 256> T{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t R = i << 24;
            // The index sits in the top byte because the CRC is unreflected; for i = 1 seven
            // shifts bring its bit to the top and the eighth yields 0x04C11DB7.
            for (int b = 0; b < 8; ++b) R = (R & 0x80000000u) ? (R << 1) ^ 0x04C11DB7u : R << 1;
            T[i] = R;
        }
        return T;
    }();
    std::uint32_t Crc = 0;
    for (std::size_t i = 0; i < Page.size(); ++i) {
        // The checksum field, bytes 22 to 25, counts as zero without being overwritten in the
        // caller's buffer.
        const std::uint8_t B = i >= 22 && i < 26 ? 0 : Page[i];
        Crc = (Crc << 8) ^ Table[((Crc >> 24) ^ B) & 0xFF];
    }
    // Stored little-endian. The page must have at least 26 bytes, which the caller's check for a
    // 27-byte header ensures; the top byte is widened first so that its shift cannot run into an
    // int's sign bit.
    const std::uint32_t Stored = Page[22] | Page[23] << 8 | Page[24] << 16 | std::uint32_t{Page[25]} << 24;
    return Crc == Stored;
}

}  // namespace

std::unique_ptr<TAudioReader> OpenOgg(TWaveSource &Source, const std::string &FileName) {
    // Room for the longest page header (27 bytes and 255 segment lengths) and the first 16 bytes
    // of the packet behind it.
    std::array<std::uint8_t, 27 + 255 + 16> Page{};
    const std::uint32_t Got = Source.Read(Page.data(), static_cast<std::uint32_t>(Page.size()));
    // The codec's reader must see the stream from its first page, so the bytes looked at here are
    // given back.
    if (!Source.Seek(0)) RefuseSource(FileName, "cannot seek in an Ogg stream");
    if (Got < 27) RefuseSource(FileName, "truncated Ogg stream");
    // Byte 26 counts the segment lengths, one byte each, that precede the packet: with one segment
    // the packet starts at 28.
    const std::size_t Packet = 27 + std::size_t{Page[26]};
    if (Got < Packet + 8) RefuseSource(FileName, "truncated Ogg stream");
    const TOggCodec *Codec = OggCodecOf(std::span(Page).first(Got).subspan(Packet));
    if (!Codec) RefuseSource(FileName, "an Ogg stream of a codec other than Vorbis, Opus or FLAC");
    // A codec that is recognised but has no reader raises EUnreadableKind, while an unknown one
    // above raises a plain ELameError.
    if (!Codec->Open) RefuseKind(FileName, Codec->What);
    return Codec->Open(Source, FileName);
}

std::unique_ptr<TAudioReader> OpenWave(TWaveSource &Source, const std::string &FileName) {
    const TWaveFormat Layout = ReadWaveFormat(Source, FileName);
    RefuseCutData(FileName, Layout);
    return MakePcmReader(Source, FileName, Layout);
}

void RefuseCutData(const std::string &FileName, const TWaveFormat &Layout) {
    // Without one whole frame there it is "no audio" (WithAudio).
    if (!Layout.DataCut || Layout.BlockAlign == 0 || Layout.DataSize < Layout.BlockAlign) return;
    // Bytes become frames: with 4-byte frames, 4000 bytes stated and 1000 present read as an end
    // before 1000 samples, at sample 250.
    RaiseEarlyEnd(FileName, Layout.DataStated / Layout.BlockAlign, Layout.DataSize / Layout.BlockAlign,
                  Layout.SampleRate);
}

bool OggStreamIsWhole(TWaveSource &Source) {
    constexpr std::size_t LargestPage = 27 + 255 + 255 * 255;
    const std::int64_t Size = Source.Size(), Back = Source.Position();
    // Without a known size or position nothing can be judged, and the stream passes as whole; so
    // it does when the tail cannot be read.
    if (Size <= 0 || Back < 0) return true;
    const auto From =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, Size - std::int64_t{2 * LargestPage}));
    std::vector<std::uint8_t> Tail(static_cast<std::size_t>(static_cast<std::uint64_t>(Size) - From));
    const bool Read =
        Source.Seek(From) && Source.Read(Tail.data(), static_cast<std::uint32_t>(Tail.size())) == Tail.size();
    // The seek back comes first in the condition so that it runs even after a failed read.
    if (!Source.Seek(static_cast<std::uint64_t>(Back)) || !Read) return true;
    // The last page that lies whole in the file decides; bytes after it are no page of the stream.
    for (std::size_t At = Tail.size() >= 27 ? Tail.size() - 27 + 1 : 0; At-- > 0;) {
        // The search runs backwards from the last place where a 27-byte header still fits; a tail
        // shorter than that skips the loop.
        if (std::memcmp(&Tail[At], "OggS", 4) != 0 || Tail[At + 4] != 0) continue;
        const std::size_t Segments = Tail[At + 26];
        // The segment table must lie inside the tail before its lengths are summed, and the body
        // before it is checksummed.
        if (At + 27 + Segments > Tail.size()) continue;
        std::size_t Body = 0;
        for (std::size_t i = 0; i < Segments; ++i) Body += Tail[At + 27 + i];
        if (At + 27 + Segments + Body > Tail.size()) continue;
        // "OggS" can also turn up inside packet data; the checksum tells a real page from such a
        // chance match.
        if (!OggPageChecksumHolds(std::span(Tail).subspan(At, 27 + Segments + Body))) continue;
        // Bit 0x04 of the flags marks a stream's last page.
        return (Tail[At + 5] & 0x04) != 0;
    }
    return false;
}

std::optional<std::int64_t> OggSerialRestart(TWaveSource &Source) {
    const std::int64_t Back = Source.Position();
    if (Back < 0 || !Source.Seek(0)) return std::nullopt;
    ogg_sync_state Sync;
    ogg_sync_init(&Sync);
    std::map<long, ogg_int64_t> Ended;  // a serial number -> the position of its last page
    std::optional<std::int64_t> Restart;
    for (bool More = true; More && !Restart;) {
        ogg_page Page;
        // Gives a page's length, 0 when more data is needed, or a negative count of bytes skipped
        // in search of a page.
        const long Got = ogg_sync_pageseek(&Sync, &Page);
        if (Got == 0) {
            char *Buffer = ogg_sync_buffer(&Sync, 1 << 16);
            const std::uint32_t Read = Buffer ? Source.Read(Buffer, 1 << 16) : 0;
            ogg_sync_wrote(&Sync, static_cast<long>(Read));
            More = Read > 0;
            continue;
        }
        if (Got < 0) continue;
        const long Serial = ogg_page_serialno(&Page);
        // Looked up before this page's own end is recorded, so a page that both begins and ends a
        // stream is not held against itself. A negative position is raised to 0.
        if (const auto It = Ended.find(Serial); ogg_page_bos(&Page) && It != Ended.end())
            Restart = std::max<std::int64_t>(0, It->second);
        if (ogg_page_eos(&Page)) Ended[Serial] = ogg_page_granulepos(&Page);
    }
    ogg_sync_clear(&Sync);
    Source.Seek(static_cast<std::uint64_t>(Back));
    return Restart;
}

void RaiseOggSerialRestart(const std::string &FileName, std::uint64_t Frames, std::uint32_t Rate) {
    RaiseDecodeError(FileName,
                     "a second stream with the first one's serial number begins after its end; the two "
                     "cannot be told apart",
                     Frames, Rate);
}

void RaiseOggCut(const std::string &FileName, std::uint64_t Frames, std::uint32_t Rate) {
    RaiseDecodeError(FileName, "the stream is cut: it ends without its last page", Frames, Rate);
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
    // Multiplied before dividing to keep the milliseconds: frame 3307500 at 44100 Hz is 75000 ms,
    // shown as 1:15.000. A rate of 0 gives 0:00.000.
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
    // Any other Whence counts from the end: size 1000 and offset -100 lead to 900.
    const std::int64_t Base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? Source.Position() : Source.Size();
    // A negative base means an unknown position or size; in both cases the source stays where it
    // was.
    if (Base < 0 || Base + Offset < 0) return false;
    return Source.Seek(static_cast<std::uint64_t>(Base + Offset));
}

std::uint8_t *PutFloat(std::uint8_t *Out, float V) {
    const auto U = std::bit_cast<std::uint32_t>(V);
    // Shifts give little-endian order on any host: 1.0f, 0x3F800000, becomes 00 00 80 3F. The
    // returned pointer is where the next value goes.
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
    // The floor of 1 keeps a BlockAlign of 0 from letting empty data through.
    if (F.DataSize < std::max<std::uint32_t>(Frame, 1)) RefuseSource(FileName, "no audio");
    return Reader;
}

std::unique_ptr<TAudioReader> OpenByKind(TWaveSource &Source, const std::string &FileName) {
    std::vector<std::uint8_t> Head(SignatureBytes);
    // Cut to what was read, so that a short file is not matched against the buffer's zero fill.
    Head.resize(Source.Read(Head.data(), static_cast<std::uint32_t>(Head.size())));
    const bool Flac = FlacBehindTag(Source, Head);
    // Needed with or without a tag, since both the head and the look behind the tag moved the
    // source.
    if (!Source.Seek(0)) RefuseSource(FileName, "cannot seek in the file");
    if (Flac) return OpenNativeFlac(Source, FileName);
    const std::int64_t Length = Source.Size();
    if (const TSignature *Kind = SignatureOf(Head, Length > 0 ? static_cast<std::uint64_t>(Length) : 0)) {
        if (!Kind->Open) RefuseKind(FileName, Kind->What);
        return Kind->Open(Source, FileName);
    }
    // No known signature: the file is raw PCM from its first byte, and only its size is filled in
    // here.
    TWaveFormat Raw;
    const std::int64_t Size = Length;
    if (Size > 0xFFFFFFFF) RefuseSource(FileName, "more than 4 GiB of data");
    // An unknown size becomes 0, which WithAudio then refuses as "no audio".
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
    // The format is copied out before the temporary reader goes, and the reader goes before the
    // source and stream it uses.
    return OpenAudioReader(Source, FileName)->Format();
}
