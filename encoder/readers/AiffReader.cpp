// AIFF and AIFF-C: a FORM of big-endian chunks, COMM telling the layout (the rate as an 80-bit
// float) and SSND holding the samples, in either order; NAME, AUTH, ANNO and "(c) " carry
// text. The whole chunk list is walked by seeking, so the audio's length never matters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Readers.h"
#include "WaveInfo.h"

namespace {

std::uint16_t Be16(const std::uint8_t *B) { return static_cast<std::uint16_t>(B[0] << 8 | B[1]); }
std::uint32_t Be32(const std::uint8_t *B) { return std::uint32_t{Be16(B)} << 16 | Be16(B + 2); }
bool Is(const std::uint8_t *B, const char *Id) { return std::memcmp(B, Id, 4) == 0; }

// An 80-bit extended float: sign, 15-bit exponent, 64-bit mantissa with its integer bit.
double Extended(const std::uint8_t *B) {
    // Takes off the bias of 16383, and 63 more because the mantissa is read as a whole number. A
    // rate of 44100 is stored as 400E AC44 and zeros: 16398 - 16383 - 63 is -48, and AC44 shifted
    // up by 48 bits comes back down to 44100.
    const int Exponent = ((B[0] & 0x7F) << 8 | B[1]) - 16383 - 63;
    std::uint64_t Mantissa = 0;
    for (int i = 2; i < 10; ++i) Mantissa = Mantissa << 8 | B[i];
    if (((B[0] & 0x7F) << 8 | B[1]) == 0x7FFF) {  // infinity, or NaN when a fraction bit is set
        // The shift drops the integer bit, so only fraction bits are tested.
        if (Mantissa << 1) return std::numeric_limits<double>::quiet_NaN();
        return (B[0] & 0x80) ? -HUGE_VAL : HUGE_VAL;
    }
    // At 2000 either way a double has already become infinite or zero, so the clamp changes no
    // result.
    const double Value = std::ldexp(static_cast<double>(Mantissa), std::clamp(Exponent, -2000, 2000));
    return (B[0] & 0x80) ? -Value : Value;
}

// The rate as the file gives it, NaN and infinity too.
std::string RateText(double Rate) {
    if (std::isnan(Rate)) return "NaN";
    if (std::isinf(Rate)) return Rate > 0 ? "infinite" : "-infinite";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.10g", Rate);
    return Text;
}

// What a compression id says about the samples. Signed8 matters for 8-bit samples, which "raw "
// stores unsigned and "NONE" signed. A FixedBits other than 0 overrides the sample size in COMM.
struct TCompression {
    const char *Id;
    TSampleFormat Format;
    bool BigEndian;
    bool Signed8;
    std::uint16_t FixedBits;  // 0: the COMM's sample size
};
// Upper and lower case spellings are both met in files.
constexpr std::array<TCompression, 14> Compressions = {{
    {"NONE", TSampleFormat::Integer, true, true, 0},
    {"twos", TSampleFormat::Integer, true, true, 0},
    {"sowt", TSampleFormat::Integer, false, true, 0},
    {"raw ", TSampleFormat::Integer, true, false, 8},
    {"in24", TSampleFormat::Integer, true, true, 24},
    {"in32", TSampleFormat::Integer, true, true, 32},
    {"fl32", TSampleFormat::Float, true, false, 32},
    {"FL32", TSampleFormat::Float, true, false, 32},
    {"fl64", TSampleFormat::Float, true, false, 64},
    {"FL64", TSampleFormat::Float, true, false, 64},
    {"alaw", TSampleFormat::ALaw, false, false, 8},
    {"ALAW", TSampleFormat::ALaw, false, false, 8},
    {"ulaw", TSampleFormat::MuLaw, false, false, 8},
    {"ULAW", TSampleFormat::MuLaw, false, false, 8},
}};

// Text chunks as the INFO ids the tags take them from.
constexpr std::array<std::pair<const char *, const char *>, 4> TextChunks = {
    {{"NAME", "INAM"}, {"AUTH", "IART"}, {"ANNO", "ICMT"}, {"(c) ", "ICOP"}}};
// Longer text chunks are passed over unread, which bounds the memory that a size field can ask
// for.
constexpr std::uint32_t MaxTextBytes = 1 << 16;

// Open walks the chunks, and the Read methods fill FFormat and the data position as they meet
// them; nothing is computed from both COMM and SSND until the walk is over. The source and the
// file name are held by reference and must outlive the walker.
class TAiffWalker {
public:
    TAiffWalker(TWaveSource &Source, const std::string &FileName)
        : FSource(Source),
          FFileName(FileName),
          FFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(Source.Size(), 0))) {}

    std::unique_ptr<TAudioReader> Open() {
        std::array<std::uint8_t, 12> Form{};
        if (!ReadAt(0, Form.data(), 12)) RefuseSource(FFileName, "truncated header");
        const bool Compressed = Is(Form.data() + 8, "AIFC");
        FFormat.Wave = true;
        FFormat.Kind = Compressed ? "AIFF-C" : "AIFF";
        std::uint64_t At = 12;
        // Stops when fewer than 8 bytes are left, too few for another chunk header.
        while (At + 8 <= FFileSize) {
            std::array<std::uint8_t, 8> Header{};
            if (!ReadAt(At, Header.data(), 8)) break;
            const std::uint32_t Size = Be32(Header.data() + 4);
            const std::uint64_t Body = At + 8;
            // The first COMM and the first SSND count. A repeated one falls through to ReadText,
            // which ignores ids it does not list.
            if (Is(Header.data(), "COMM") && !FHaveComm)
                ReadComm(Body, Size, Compressed);
            else if (Is(Header.data(), "SSND") && !FHaveData)
                ReadSsnd(Body, Size);
            else
                ReadText(Header.data(), Body, Size);
            // Chunks are padded to an even length: one of 5 bytes at 12 is followed by the next at
            // 26. The sum is in 64 bits, so a size near 4 GiB cannot wrap it and send the walk
            // backwards.
            At = Body + Size + (Size & 1);
        }
        if (!FHaveComm) RefuseSource(FFileName, FHaveData ? "no COMM chunk" : "truncated header");
        if (!FHaveData) RefuseSource(FFileName, "no SSND chunk");
        const std::uint64_t Declared = std::uint64_t{FFrames} * FFormat.BlockAlign;
        // The least of what COMM declares, what SSND has room for and what the file holds. With
        // 1000 frames of 4 bytes and room for 3000, Present is 3000 and DataCut is set. The inner
        // min keeps the subtraction from wrapping when the data would start past the end of the
        // file.
        const std::uint64_t Present =
            std::min({Declared, FDataRoom, FFileSize - std::min(FFileSize, FDataStart)});
        if (Present > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataOffset = FDataStart;
        FFormat.DataSize = static_cast<std::uint32_t>(Present);
        FFormat.DataCut = Present < Declared;
        FFormat.DataStated = Declared;
        RefuseCutData(FFileName, FFormat);
        return MakePcmReader(FSource, FFileName, FFormat, FSigned8);
    }

private:
    // Seeks on each call, so callers can read in any order; a short read counts as failure.
    bool ReadAt(std::uint64_t At, void *Buffer, std::uint32_t Count) {
        return FSource.Seek(At) && FSource.Read(Buffer, Count) == Count;
    }

    void ReadComm(std::uint64_t Body, std::uint32_t Size, bool Compressed) {
        std::array<std::uint8_t, 22> B{};
        // AIFF-C adds the four-character compression id at byte 18. A longer chunk is accepted and
        // its rest is not read.
        if (Size < (Compressed ? 22u : 18u)) RefuseSource(FFileName, "invalid COMM chunk");
        if (!ReadAt(Body, B.data(), Compressed ? 22 : 18)) RefuseSource(FFileName, "truncated header");
        const std::uint16_t Channels = Be16(&B[0]);
        FFrames = Be32(&B[2]);
        const std::uint16_t Bits = Be16(&B[6]);
        const double Rate = Extended(&B[8]);
        // Plain AIFF names no compression and is read by the first entry, "NONE", so that entry
        // has to stay first.
        const TCompression *Kind = &Compressions[0];
        if (Compressed) {
            Kind = std::find_if(Compressions.begin(), Compressions.end(),
                                [&](const TCompression &C) { return Is(&B[18], C.Id); });
            if (Kind == Compressions.end())
                RefuseSource(FFileName, "unsupported AIFF-C compression '" +
                                            std::string(reinterpret_cast<const char *>(&B[18]), 4) + "'");
        }
        const double Whole = std::round(Rate);
        const bool RateInRange = Whole >= MinSourceRate && Whole <= MaxSourceRate;  // false for NaN
        // A rate out of range is not cast, which would be undefined; the lowest allowed rate goes
        // in its place. The channels are thus checked first, and the next line reports the rate as
        // the file has it.
        CheckSourceLayout(FFileName, Channels,
                          RateInRange ? static_cast<std::uint32_t>(Whole) : MinSourceRate);
        if (!RateInRange) RefuseSource(FFileName, "unsupported sample rate: " + RateText(Rate) + " Hz");
        const std::uint16_t Used = Kind->FixedBits ? Kind->FixedBits : Bits;
        if (Kind->Format != TSampleFormat::Float && (Used == 0 || Used > 32))
            RefuseSource(FFileName, "unsupported AIFF sample size: " + std::to_string(Bits) + " bits");
        // Rounds up to whole bytes: 12 bits take 16, 20 take 24. AIFF keeps samples left-justified
        // in their bytes, so they can be read at the container's width without a change of level.
        const auto Container = static_cast<std::uint16_t>((Used + 7) / 8 * 8);
        FFormat.Format = Kind->Format;
        FFormat.BigEndian = Kind->BigEndian;
        FSigned8 = Kind->Signed8;
        FFormat.Channels = Channels;
        FFormat.SampleRate = static_cast<std::uint32_t>(Whole);
        FFormat.BitsPerSample = Kind->Format == TSampleFormat::Float ? Kind->FixedBits : Container;
        FFormat.BlockAlign = static_cast<std::uint16_t>(Channels * FFormat.BitsPerSample / 8);
        if (Channels > 2) {
            FFormat.Speakers = AiffOrderSpeakers(Channels);
            if (FFormat.Speakers.empty())
                RefuseSource(FFileName,
                             std::to_string(Channels) + " channels, for which AIFF gives no speaker order");
        }
        FHaveComm = true;
    }

    void ReadSsnd(std::uint64_t Body, std::uint32_t Size) {
        std::array<std::uint8_t, 8> B{};
        // Has to come before the offset test, where Size - 8 would wrap for a smaller chunk.
        if (Size < 8) RefuseSource(FFileName, "invalid SSND chunk");
        if (!ReadAt(Body, B.data(), 8)) RefuseSource(FFileName, "truncated header");
        const std::uint32_t Offset = Be32(&B[0]);
        if (Offset > Size - 8) RefuseSource(FFileName, "invalid SSND chunk");
        // The samples begin after the two 4-byte fields and the offset: with Size 1008 and Offset
        // 8 they start 16 bytes into the body and have room for 992.
        FDataStart = Body + 8 + Offset;
        FDataRoom = Size - 8 - Offset;
        FHaveData = true;
    }

    void ReadText(const std::uint8_t *Id, std::uint64_t Body, std::uint32_t Size) {
        const auto Text = std::find_if(TextChunks.begin(), TextChunks.end(),
                                       [&](const auto &T) { return Is(Id, T.first); });
        if (Text == TextChunks.end() || Size > MaxTextBytes) return;
        // Sized by what the file still holds, so text cut off by the end of the file is taken as
        // far as it goes.
        std::vector<char> Bytes(std::min<std::uint64_t>(Size, FFileSize - std::min(FFileSize, Body)));
        // Text that cannot be read costs only the tag and does not stop the audio from being
        // encoded.
        if (!ReadAt(Body, Bytes.data(), static_cast<std::uint32_t>(Bytes.size()))) return;
        const std::string Value = InfoText({Bytes.data(), Bytes.size()});
        // emplace keeps an entry that is already there, so of several ANNO chunks the first with
        // any text wins.
        if (!Value.empty()) FFormat.Info.emplace(Text->second, Value);
    }

    TWaveSource &FSource;
    const std::string &FFileName;
    std::uint64_t FFileSize;
    TWaveFormat FFormat;
    bool FHaveComm = false, FHaveData = false, FSigned8 = true;
    std::uint32_t FFrames = 0;
    std::uint64_t FDataStart = 0, FDataRoom = 0;
};

}  // namespace

std::unique_ptr<TAudioReader> MakeAiffReader(TWaveSource &Source, const std::string &FileName) {
    // The walker lasts for this call only, while Source is passed on to the reader that Open
    // returns.
    return TAiffWalker(Source, FileName).Open();
}
