// The RIFF chunk walker. Chunks are read in file order up to the data chunk: the format chunk
// must come before it, LIST/INFO strings are collected, every other chunk is skipped with
// its pad byte. RF64 files give their sizes in a ds64 chunk; they are read when the data
// fits 32 bits. RIFX files are the same with every number big-endian.
#include "WaveReader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Classes.h"
#include "Downmix.h"
#include "LameError.h"
#include "WaveInfo.h"

namespace {

constexpr std::uint16_t FormatPcm = 0x0001;
constexpr std::uint16_t FormatFloat = 0x0003;
constexpr std::uint16_t FormatALaw = 0x0006;
constexpr std::uint16_t FormatMuLaw = 0x0007;
constexpr std::uint16_t FormatExtensible = 0xFFFE;
// Both limits are accepted rates themselves.
constexpr std::uint32_t MinRate = 8000, MaxRate = 192000;
// The GUID of an extensible subformat after its first four bytes, which hold the format code.
constexpr std::array<std::uint8_t, 12> SubformatTail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// What of a fmt chunk is read: the extensible layout; the rest is skipped.
constexpr std::uint32_t FormatBytesRead = 40;
// LIST chunks beyond this are skipped rather than held in memory.
constexpr std::uint32_t MaxListBytes = 1 << 20;
// As a data chunk's size this means that the real one is in ds64 or was never written.
constexpr std::uint32_t UnknownSize = 0xFFFFFFFF;

std::uint16_t Le16(const std::uint8_t *B) { return static_cast<std::uint16_t>(B[0] | (B[1] << 8)); }
std::uint32_t Le32(const std::uint8_t *B) { return Le16(B) | (std::uint32_t{Le16(B + 2)} << 16); }
// Each half is put together as 32 bits and the upper one widened before its shift, which would
// otherwise push it out of the type.
std::uint64_t Le64(const std::uint8_t *B) { return Le32(B) | (std::uint64_t{Le32(B + 4)} << 32); }
std::uint16_t Be16(const std::uint8_t *B) { return static_cast<std::uint16_t>(B[1] | (B[0] << 8)); }
std::uint32_t Be32(const std::uint8_t *B) { return Be16(B + 2) | (std::uint32_t{Be16(B)} << 16); }
bool IsId(const std::uint8_t *B, const char *Id) { return std::equal(B, B + 4, Id); }
// Four letters, digits or blanks: what a chunk header starts with, and 16-bit audio rarely does.
bool LooksLikeChunkId(const std::uint8_t *B) {
    return std::all_of(B, B + 4, [](std::uint8_t C) {
        return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == ' ';
    });
}

std::string FormatName(std::uint16_t Tag) {
    switch (Tag) {
        case 0x0002:
            return "Microsoft ADPCM";
        case 0x0006:
            return "A-law";
        case 0x0007:
            return "\xC2\xB5-law";
        case 0x0011:
            return "IMA ADPCM";
        case 0x0031:
            return "GSM 6.10";
        case 0x0050:
            return "MPEG";
        case 0x0055:
            return "MPEG Layer III";
        default: {
            static constexpr char Hex[] = "0123456789ABCDEF";
            std::string Name = "format tag 0x";
            // Takes the tag four bits at a time from the top, so leading zeros stay: 0x0160 gives
            // "format tag 0x0160".
            for (int Shift = 12; Shift >= 0; Shift -= 4) Name += Hex[(Tag >> Shift) & 0xF];
            return Name;
        }
    }
}

// The reason a file cannot be encoded; the walker's caller names the file.
struct EWaveRefusal {
    std::string Reason;
};

class TChunkWalker {
public:
    // Size() is signed; a negative answer is counted as 0, since as an unsigned number it would
    // look like an enormous file.
    explicit TChunkWalker(TWaveSource &Source)
        : FSource(Source), FFileSize(std::max<std::int64_t>(Source.Size(), 0)) {}
    TWaveFormat Walk();

private:
    bool ReadExactly(void *Buffer, std::uint32_t Count);
    std::uint16_t U16(const std::uint8_t *B) const { return FBig ? Be16(B) : Le16(B); }
    std::uint32_t U32(const std::uint8_t *B) const { return FBig ? Be32(B) : Le32(B); }
    void SkipBody(std::uint64_t Size);
    void ReadFormat(std::uint32_t Size);
    void CheckLayout(std::uint16_t Channels, std::uint32_t Rate);
    void PlaceChannels(std::uint16_t Channels, std::uint32_t Mask);
    void ReadG711Format(std::uint16_t Tag, std::uint16_t Channels, std::uint32_t Rate,
                        std::uint16_t BlockAlign, std::uint16_t Bits);
    void ReadDs64(std::uint32_t Size);
    void ReadList(std::uint32_t Size);
    void TakeData(std::uint32_t Size);
    void TakeDataOfSize(std::uint64_t Declared);
    std::pair<std::uint64_t, std::string> UnsizedDataEnd(std::uint64_t DataStart, std::uint64_t SourceAt);
    std::uint64_t Remaining() const { return FFileSize > FPosition ? FFileSize - FPosition : 0; }

    TWaveSource &FSource;
    std::uint64_t FFileSize;
    std::uint64_t FPosition = 0;
    std::uint32_t FRiffSize = 0;
    bool FRf64 = false;
    // Picks the byte order for U16 and U32, so Walk sets it before the first chunk size is
    // decoded.
    bool FBig = false;
    // Set once a fmt chunk has passed every check; TakeData refuses to go on without it.
    bool FHaveFormat = false;
    // 0 stands for no size known from a ds64 chunk.
    std::uint64_t FDs64DataSize = 0;
    TWaveFormat FFormat;
};

// The position moves by what was really read, even when that is less than asked and the result is
// false.
bool TChunkWalker::ReadExactly(void *Buffer, std::uint32_t Count) {
    const std::uint32_t Got = FSource.Read(Buffer, Count);
    FPosition += Got;
    return Got == Count;
}

// Bodies are padded to an even length, so a size of 7 moves 8 bytes. The 64-bit type keeps the
// added byte from wrapping a size of 0xFFFFFFFF.
void TChunkWalker::SkipBody(std::uint64_t Size) { FPosition += FSource.Skip(Size + (Size & 1)); }

TWaveFormat TChunkWalker::Walk() {
    std::array<std::uint8_t, 12> Riff{};
    if (!ReadExactly(Riff.data(), 12) || !IsId(Riff.data() + 8, "WAVE")) {
        FFormat = TWaveFormat{};
        if (FFileSize > std::numeric_limits<std::uint32_t>::max())
            throw EWaveRefusal{"more than 4 GiB of data"};
        FFormat.DataSize = static_cast<std::uint32_t>(FFileSize);
        return FFormat;
    }
    FBig = IsId(Riff.data(), "RIFX");
    FRiffSize = U32(Riff.data() + 4);
    FRf64 = IsId(Riff.data(), "RF64") || IsId(Riff.data(), "BW64");
    FFormat.Wave = true;
    FFormat.Kind = FBig ? "RIFX" : "WAVE";
    FFormat.BigEndian = FBig;
    for (;;) {
        std::array<std::uint8_t, 8> Header{};
        if (!ReadExactly(Header.data(), 8)) break;
        const std::uint32_t Size = U32(Header.data() + 4);
        if (IsId(Header.data(), "data")) {
            TakeData(Size);
            return FFormat;
        }
        if (IsId(Header.data(), "fmt ") && !FHaveFormat) {
            ReadFormat(Size);
        } else if (IsId(Header.data(), "ds64") && FRf64) {
            ReadDs64(Size);
        } else if (IsId(Header.data(), "LIST") && Size <= MaxListBytes) {
            ReadList(Size);
        } else {
            // A chunk that runs past the end of the file leaves no room for a data chunk.
            if (Size > Remaining()) break;
            SkipBody(Size);
        }
    }
    throw EWaveRefusal{FHaveFormat ? "no data chunk" : "truncated header"};
}

void TChunkWalker::ReadFormat(std::uint32_t Size) {
    if (Size < 16) throw EWaveRefusal{"invalid fmt chunk"};
    std::array<std::uint8_t, FormatBytesRead> B{};
    const std::uint32_t Read = std::min(Size, FormatBytesRead);
    if (!ReadExactly(B.data(), Read)) throw EWaveRefusal{"truncated header"};
    SkipBody(Size - Read);  // with the pad byte of an odd size

    std::uint16_t Tag = U16(&B[0]);
    const std::uint16_t Channels = U16(&B[2]);
    const std::uint32_t Rate = U32(&B[4]);
    const std::uint16_t BlockAlign = U16(&B[12]);
    const std::uint16_t Bits = U16(&B[14]);
    std::uint32_t Mask = 0;
    if (Tag == FormatExtensible) {
        if (Read < FormatBytesRead || U16(&B[16]) < 22) throw EWaveRefusal{"invalid fmt chunk"};
        if (!std::equal(SubformatTail.begin(), SubformatTail.end(), B.begin() + 28))
            throw EWaveRefusal{"unsupported WAVE format: extensible with an unknown subformat"};
        Tag = U16(&B[24]);
        Mask = U32(&B[20]);
    }
    if (Tag == FormatALaw || Tag == FormatMuLaw) {
        ReadG711Format(Tag, Channels, Rate, BlockAlign, Bits);
        PlaceChannels(Channels, Mask);
        return;
    }
    if (Tag != FormatPcm && Tag != FormatFloat)
        throw EWaveRefusal{"unsupported WAVE format: " + FormatName(Tag)};
    CheckLayout(Channels, Rate);
    // The block align gives the bits each sample takes; fewer valid bits sit at its top.
    if (BlockAlign == 0 || BlockAlign % Channels != 0 || BlockAlign / Channels > 8)
        throw EWaveRefusal{"invalid block align " + std::to_string(BlockAlign)};
    const auto Container = static_cast<std::uint16_t>(BlockAlign / Channels * 8);
    const bool Supported = Tag == FormatPcm ? Container <= 32 : Container == 32 || Container == 64;
    const std::string Kind = Tag == FormatPcm ? "-bit PCM" : "-bit float";
    if (!Supported || Bits == 0 || Bits > Container)
        throw EWaveRefusal{"unsupported WAVE format: " + std::to_string(Bits) + Kind};

    FFormat.Format = Tag == FormatPcm ? TSampleFormat::Integer : TSampleFormat::Float;
    FFormat.Channels = Channels;
    FFormat.SampleRate = Rate;
    FFormat.BitsPerSample = Container;
    FFormat.BlockAlign = BlockAlign;
    FHaveFormat = true;
    PlaceChannels(Channels, Mask);
}

// Without a mask (or with an empty one) the channels are in the usual order for their count.
void TChunkWalker::PlaceChannels(std::uint16_t Channels, std::uint32_t Mask) {
    if (Channels <= 2) return;
    FFormat.Speakers = Mask ? SpeakersOfMask(Mask, Channels) : WaveOrderSpeakers(Channels);
    const auto Unplaced = std::ranges::count(FFormat.Speakers, Speaker::None);
    if (Unplaced != 0)
        FFormat.Warnings.push_back("the channel mask places " + std::to_string(Channels - Unplaced) + " of " +
                                   std::to_string(Channels) + " channels; the others are left out");
}

void TChunkWalker::CheckLayout(std::uint16_t Channels, std::uint32_t Rate) {
    if (Channels == 0) throw EWaveRefusal{"no channels"};
    if (Channels > MaxSourceChannels) throw EWaveRefusal{"more than 8 channels"};
    if (Rate < MinRate || Rate > MaxRate)
        throw EWaveRefusal{"unsupported sample rate: " + std::to_string(Rate) + " Hz"};
}

// G.711 codes are one byte a sample, whatever bits the header claims (some say 16).
void TChunkWalker::ReadG711Format(std::uint16_t Tag, std::uint16_t Channels, std::uint32_t Rate,
                                  std::uint16_t BlockAlign, std::uint16_t Bits) {
    CheckLayout(Channels, Rate);
    // With one byte a sample, a frame has as many bytes as channels: 2 for stereo.
    if (BlockAlign != Channels) throw EWaveRefusal{"invalid block align " + std::to_string(BlockAlign)};
    if (Bits != 8 && Bits != 16)
        throw EWaveRefusal{"unsupported WAVE format: " + std::to_string(Bits) + "-bit " + FormatName(Tag)};
    FFormat.Format = Tag == FormatALaw ? TSampleFormat::ALaw : TSampleFormat::MuLaw;
    FFormat.Channels = Channels;
    FFormat.SampleRate = Rate;
    // Stores the true width, also when the header said 16.
    FFormat.BitsPerSample = 8;
    FFormat.BlockAlign = BlockAlign;
    FHaveFormat = true;
}

void TChunkWalker::ReadDs64(std::uint32_t Size) {
    std::array<std::uint8_t, 16> B{};
    // The first eight bytes hold the size of the whole RIFF, the next eight that of the data
    // chunk.
    if (Size < 16 || !ReadExactly(B.data(), 16)) throw EWaveRefusal{"truncated header"};
    FDs64DataSize = Le64(&B[8]);  // RF64 is little-endian only
    // 16 is even, so the rest has the same parity as the chunk and SkipBody adds the right pad
    // byte.
    SkipBody(Size - 16);
}

void TChunkWalker::ReadList(std::uint32_t Size) {
    // Sized by what the file can still give, so a truncated file does not cause a buffer of the
    // declared size. Walk has already limited Size to MaxListBytes.
    std::vector<std::uint8_t> Body(std::min<std::uint64_t>(Size, Remaining()));
    const std::uint32_t Got = FSource.Read(Body.data(), static_cast<std::uint32_t>(Body.size()));
    FPosition += Got;
    Body.resize(Got);  // a list cut by the end of the file gives what it holds
    // The pad byte follows a complete body; after a cut one the source is at its end.
    if (Got == Size) FPosition += FSource.Skip(Size & 1);
    if (!FBig) ReadInfoList(Body, FFormat.Info);  // INFO sizes are little-endian
}

void TChunkWalker::TakeData(std::uint32_t Size) {
    if (!FHaveFormat) throw EWaveRefusal{"no fmt chunk before the data chunk"};
    if (FRf64 && Size == UnknownSize && FDs64DataSize != 0) return TakeDataOfSize(FDs64DataSize);
    if ((Size == 0 || Size == UnknownSize) && Remaining() > 0) {
        // A writer that streams leaves the size for later; one that never came back left audio
        // after it. A chunk header there instead is a second chunk behind an empty one.
        std::array<std::uint8_t, 8> Next{};
        const std::uint64_t Offset = FPosition;
        if (Size == 0 && Remaining() >= 8 && ReadExactly(Next.data(), 8) && LooksLikeChunkId(Next.data()) &&
            U32(Next.data() + 4) <= Remaining())
            throw EWaveRefusal{"a data chunk of size 0 followed by another chunk"};
        const std::uint64_t SourceAt = FPosition;  // past the look at the next 8 bytes
        FPosition = Offset;                        // the caller seeks back to DataOffset
        const auto [End, Where] = UnsizedDataEnd(Offset, SourceAt);
        FFormat.Warnings.push_back("the data chunk's size was never filled in (" + std::to_string(Size) +
                                   "); the audio is read to " + Where);
        FFormat.DataOffset = Offset;
        FFormat.DataCut = false;
        if (End - Offset > std::numeric_limits<std::uint32_t>::max())
            throw EWaveRefusal{"more than 4 GiB of data"};
        FFormat.DataSize = static_cast<std::uint32_t>(End - Offset);
        return;
    }
    TakeDataOfSize(Size);
}

// Chunks that follow the audio in files of editors and recorders.
bool IsChunkAfterAudio(const std::uint8_t *B) {
    static constexpr std::array<const char *, 14> Ids = {"LIST", "id3 ", "ID3 ", "bext", "cue ",
                                                         "smpl", "inst", "iXML", "axml", "fact",
                                                         "JUNK", "PAD ", "acid", "cart"};
    return std::ranges::any_of(Ids, [&](const char *Id) { return IsId(B, Id); });
}

// Where the audio of a data chunk of unknown size ends: at the end of the RIFF chunk when its
// size was filled in, else of the file; earlier where a chain of known chunks begins that
// ends exactly there (the tags a writer put after the audio). The source, at SourceAt, is left
// anywhere.
std::pair<std::uint64_t, std::string> TChunkWalker::UnsizedDataEnd(std::uint64_t DataStart,
                                                                   std::uint64_t SourceAt) {
    std::uint64_t End = FFileSize;
    std::string Where = "the end of the file";
    if (FRiffSize != 0 && FRiffSize != UnknownSize && 8 + std::uint64_t{FRiffSize} > DataStart &&
        8 + std::uint64_t{FRiffSize} < FFileSize) {
        End = 8 + std::uint64_t{FRiffSize};
        Where = "the end of the RIFF chunk";
    }
    // Tags after the audio are small: the last of the file is looked at. A chunk right at the
    // start of the audio has been looked for already.
    const std::uint64_t Back = MaxListBytes + 65536;
    const std::uint64_t From = std::max({DataStart, SourceAt, End > Back ? End - Back : 0});
    if (From + 8 > End) return {End, Where};
    std::vector<std::uint8_t> Tail(static_cast<std::size_t>(End - From));
    const bool There = FSource.Seek(From) || FSource.Skip(From - SourceAt) == From - SourceAt;
    if (!There || FSource.Read(Tail.data(), static_cast<std::uint32_t>(Tail.size())) != Tail.size())
        return {End, Where};
    const auto Chained = [&](std::size_t At) {
        while (At + 8 <= Tail.size() && IsChunkAfterAudio(&Tail[At])) {
            const std::uint64_t Size = U32(&Tail[At + 4]), Next = At + 8 + Size;
            if (Next == Tail.size() || Next + (Size & 1) == Tail.size()) return true;
            if (Next >= Tail.size()) return false;
            At = static_cast<std::size_t>(Next + (Size & 1));
        }
        return false;
    };
    // Chunks begin at even offsets from the data's start.
    for (std::size_t At = static_cast<std::size_t>((From - DataStart) & 1); At + 8 <= Tail.size(); At += 2)
        if (IsChunkAfterAudio(&Tail[At]) && Chained(At)) {
            std::string Id(reinterpret_cast<const char *>(&Tail[At]), 4);
            while (Id.back() == ' ') Id.pop_back();
            return {From + At, "the " + Id + " chunk after it"};
        }
    return {End, Where};
}

void TChunkWalker::TakeDataOfSize(std::uint64_t Declared) {
    const std::uint64_t Present = std::min(Declared, Remaining());
    if (Present > std::numeric_limits<std::uint32_t>::max()) throw EWaveRefusal{"more than 4 GiB of data"};
    FFormat.DataOffset = FPosition;
    FFormat.DataSize = static_cast<std::uint32_t>(Present);
    FFormat.DataCut = Present < Declared;
    FFormat.DataStated = Declared;
}

}  // namespace

std::string FullPath(const std::string &FileName) {
    // The error_code overload reports failure without a filesystem exception, and the name is then
    // given back as it came. The normal form is worked out from the text alone, so symbolic links
    // are not resolved.
    std::error_code Error;
    const auto Path = std::filesystem::absolute(FileName, Error);
    return Error ? FileName : Path.lexically_normal().string();
}

// The default for sources that can just be read forward.
bool TWaveSource::Seek(std::uint64_t) { return false; }

bool TWaveBytes::Seek(std::uint64_t Position) {
    // The position right at the end is allowed; a read there gives 0 bytes.
    if (Position > FBytes.size()) return false;
    FPosition = static_cast<std::size_t>(Position);
    return true;
}

bool TWaveFileSource::Seek(std::uint64_t Position) {
    return FStream.Seek(static_cast<std::int64_t>(Position));
}

std::int64_t TWaveFileSource::Position() const { return FStream.Position(); }

// Reads into a scratch buffer and throws the bytes away, so it works for a source that cannot
// seek. A short read marks the end and stops the loop.
std::uint64_t TWaveSource::Skip(std::uint64_t Count) {
    std::array<std::uint8_t, 65536> Scratch;
    std::uint64_t Done = 0;
    while (Done < Count) {
        const auto Want = static_cast<std::uint32_t>(std::min<std::uint64_t>(Count - Done, Scratch.size()));
        const std::uint32_t Got = Read(Scratch.data(), Want);
        Done += Got;
        if (Got < Want) break;
    }
    return Done;
}

std::uint32_t TWaveBytes::Read(void *Buffer, std::uint32_t Count) {
    // FPosition never exceeds the size, as Seek, Read and Skip all keep it within, so the
    // subtraction cannot wrap.
    const auto N = static_cast<std::uint32_t>(std::min<std::size_t>(Count, FBytes.size() - FPosition));
    std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPosition), N,
                static_cast<std::uint8_t *>(Buffer));
    FPosition += N;
    return N;
}

std::uint64_t TWaveBytes::Skip(std::uint64_t Count) {
    const auto N = std::min<std::uint64_t>(Count, FBytes.size() - FPosition);
    FPosition += static_cast<std::size_t>(N);
    return N;
}

// The class does not override Skip, so skipping in a file also goes through this read.
std::uint32_t TWaveFileSource::Read(void *Buffer, std::uint32_t Count) { return FStream.Read(Buffer, Count); }

std::int64_t TWaveFileSource::Size() const { return FStream.Size(); }

TWaveFormat ReadWaveFormat(TWaveSource &Source, const std::string &FileName) {
    try {
        // The walker lives for this one call. Exceptions other than a refusal pass through
        // unchanged.
        return TChunkWalker(Source).Walk();
    } catch (const EWaveRefusal &Refusal) {
        throw ELameError("Cannot encode file \"" + FullPath(FileName) + "\". " + Refusal.Reason);
    }
}

// The bytes are viewed, not copied, and need to stay valid just during the call. DataOffset in the
// result counts from their start.
TWaveFormat ReadWaveFormat(std::span<const std::uint8_t> Bytes, const std::string &FileName) {
    TWaveBytes Source(Bytes);
    return ReadWaveFormat(Source, FileName);
}
