// Input files of any content through the WAVE reader: it refuses a file with one of its named
// reasons or gives a format that keeps the promises of its header, and a source that can only
// read (no skipping of its own) gives the same answer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Downmix.h"
#include "LameError.h"
#include "WaveReader.h"

namespace {

const std::string FileName = "/fuzz/input.wav";

// The abort is what libFuzzer counts as a crash, keeping the input. It also cannot be caught, so a
// failed check inside a try block below is never mistaken for a refusal.
void Fail(const char *What, const std::string &Detail = "") {
    std::fprintf(stderr, "WAVE reader: %s %s\n", What, Detail.c_str());
    std::abort();
}

// Overrides just Read and Size, so any skipping falls back on what TWaveSource does by itself. It
// borrows the bytes, which must outlive it.
class TReadOnlySource final : public TWaveSource {
public:
    explicit TReadOnlySource(std::span<const std::uint8_t> Bytes) : FBytes(Bytes) {}
    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        // The minimum is taken in size_t and narrowed afterwards; it is at most Count, so it fits.
        // At the end of the bytes it is 0, and memcpy is left out because an empty span may hold a
        // null pointer.
        const auto N = static_cast<std::uint32_t>(std::min<std::size_t>(Count, FBytes.size() - FPosition));
        if (N) std::memcpy(Buffer, FBytes.data() + FPosition, N);
        FPosition += N;
        return N;
    }
    std::int64_t Size() const override { return static_cast<std::int64_t>(FBytes.size()); }

private:
    std::span<const std::uint8_t> FBytes;
    // Never passes FBytes.size(), as Read adds no more than what is left; otherwise the
    // subtraction there would wrap.
    std::size_t FPosition = 0;
};

bool ValidUtf8(std::string_view Text) {
    for (std::size_t I = 0; I < Text.size();) {
        const auto Lead = static_cast<unsigned char>(Text[I]);
        // The lead byte gives the length of the sequence. Length 0 marks bytes that cannot begin
        // one: 0x80 to 0xBF, which only continue, and 0xF8 upwards.
        const std::size_t Length = Lead < 0x80    ? 1
                                   : Lead >= 0xF8 ? 0
                                   : Lead >= 0xF0 ? 4
                                   : Lead >= 0xE0 ? 3
                                   : Lead >= 0xC0 ? 2
                                                  : 0;
        if (Length == 0 || I + Length > Text.size()) return false;
        // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
        std::uint32_t Code = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
        for (std::size_t K = 1; K < Length; ++K) {
            const auto C = static_cast<unsigned char>(Text[I + K]);
            if ((C & 0xC0) != 0x80) return false;
            Code = (Code << 6) | (C & 0x3F);
        }
        // Smallest code each length may carry, indexed by Length. C0 80 decodes to 0, below 0x80,
        // and is refused as overlong; so are surrogates and codes above 0x10FFFF.
        static constexpr std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (Code < Least[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
        I += Length;
    }
    return true;
}

void CheckRefusal(const std::string &Message) {
    const std::string Prefix = "Cannot encode file \"" + FileName + "\". ";
    if (!Message.starts_with(Prefix)) Fail("refusal without the file's name:", Message);
    // Compared as beginnings, since several are followed by the offending value. A new or reworded
    // refusal in the reader has to be entered here too, or the fuzzer stops on it.
    static constexpr const char *Reasons[] = {"unsupported WAVE format: ",
                                              "more than 8 channels",
                                              "no channels",
                                              "unsupported sample rate: ",
                                              "invalid block align ",
                                              "invalid fmt chunk",
                                              "no fmt chunk before the data chunk",
                                              "no data chunk",
                                              "truncated header",
                                              "more than 4 GiB of data",
                                              "a data chunk of size 0 followed by another chunk"};
    const std::string_view Reason = std::string_view(Message).substr(Prefix.size());
    if (std::none_of(std::begin(Reasons), std::end(Reasons),
                     [&](const char *R) { return Reason.starts_with(R); }))
        Fail("refusal for no named reason:", Message);
}

void CheckFormat(const TWaveFormat &F, std::span<const std::uint8_t> Bytes) {
    // The length is tested first so that memcmp stays inside the input. Only the mark at byte 8
    // decides; the first four bytes have no say in this check.
    const bool WaveMark = Bytes.size() >= 12 && std::memcmp(Bytes.data() + 8, "WAVE", 4) == 0;
    if (F.Wave != WaveMark) Fail("WAVE mark and verdict disagree");
    if (!F.Wave) {
        if (F.DataSize != Bytes.size() || F.DataOffset != 0) Fail("raw file not taken whole");
        return;
    }
    if (F.Channels < 1 || F.Channels > MaxSourceChannels) Fail("channels", std::to_string(F.Channels));
    // 3 to 8 channels name each one's speaker, for the downmix.
    if (F.Speakers.size() != (F.Channels > 2 ? F.Channels : 0u))
        Fail("speakers", std::to_string(F.Speakers.size()));
    if (F.SampleRate < 8000 || F.SampleRate > 192000) Fail("rate", std::to_string(F.SampleRate));
    // Widths of all the formats together; the checks after it narrow them for floats, integers and
    // G.711.
    static constexpr std::uint16_t Widths[] = {8, 16, 24, 32, 64};
    if (std::find(std::begin(Widths), std::end(Widths), F.BitsPerSample) == std::end(Widths))
        Fail("bits per sample", std::to_string(F.BitsPerSample));
    if (F.Format == TSampleFormat::Float && F.BitsPerSample != 32 && F.BitsPerSample != 64)
        Fail("float width");
    if (F.Format == TSampleFormat::Integer && F.BitsPerSample == 64) Fail("64-bit integers");
    const bool G711 = F.Format == TSampleFormat::ALaw || F.Format == TSampleFormat::MuLaw;
    if (G711 && F.BitsPerSample != 8) Fail("G.711 width");
    // Reading four bytes is in bounds here: F.Wave agreed with WaveMark, so there are at least 12.
    if (F.BigEndian != (std::memcmp(Bytes.data(), "RIFX", 4) == 0)) Fail("byte order and RIFX mark disagree");
    if (F.BlockAlign != F.Channels * F.BitsPerSample / 8) Fail("block align", std::to_string(F.BlockAlign));
    // 20 is the 12-byte RIFF header plus the 8-byte header of the data chunk. The offset is held
    // against the file's size before the subtraction, which would wrap for an offset past the end.
    if (F.DataOffset < 20 || F.DataOffset > Bytes.size() || F.DataSize > Bytes.size() - F.DataOffset)
        Fail("data outside the file");
    // Holds one way only: data that reaches the end of the file need not be marked as cut.
    if (F.DataCut && F.DataOffset + F.DataSize != Bytes.size()) Fail("cut data that does not reach the end");
    for (const auto &[Id, Text] : F.Info) {
        if (Id.size() != 4) Fail("INFO id", Id);
        // The NUL needs its own search, because ValidUtf8 accepts it as a one-byte code.
        if (Text.empty() || Text.find('\0') != std::string::npos || !ValidUtf8(Text)) Fail("INFO text", Text);
    }
}

// Warnings and INFO texts count as well as the numbers. A field added to TWaveFormat is compared
// only once it is listed here.
bool SameFormat(const TWaveFormat &A, const TWaveFormat &B) {
    return A.Wave == B.Wave && A.Kind == B.Kind && A.BigEndian == B.BigEndian && A.Warnings == B.Warnings &&
           A.Format == B.Format && A.Channels == B.Channels && A.SampleRate == B.SampleRate &&
           A.BitsPerSample == B.BitsPerSample && A.BlockAlign == B.BlockAlign &&
           A.DataOffset == B.DataOffset && A.DataSize == B.DataSize && A.DataCut == B.DataCut &&
           A.Info == B.Info && A.Speakers == B.Speakers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::span<const std::uint8_t> Bytes(Data, Size);
    TWaveFormat Format;
    // Stays empty when the first reading succeeds; after a refusal it holds the message and Format
    // keeps its defaults. The second reading is judged against this pair.
    std::string Refusal;
    try {
        Format = ReadWaveFormat(Bytes, FileName);
        CheckFormat(Format, Bytes);
    } catch (const ELameError &E) {
        Refusal = E.what();
        CheckRefusal(Refusal);
    }
    TReadOnlySource Plain(Bytes);
    try {
        // Refusal is tested too, for the case where the first reading refused the file and this
        // one accepts it. In the opposite case the message caught below differs from the empty
        // Refusal.
        if (!SameFormat(ReadWaveFormat(Plain, FileName), Format) || !Refusal.empty())
            Fail("a reading source gives another format");
    } catch (const ELameError &E) {
        if (E.what() != Refusal) Fail("a reading source gives another refusal:", E.what());
    }
    return 0;
}
