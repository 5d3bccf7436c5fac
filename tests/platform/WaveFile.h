// Test input files. Wave(): a canonical 44-byte RIFF/WAVE header (16-bit PCM, 44100 Hz) before
// the data. WaveFile(): the variants that editors and recorders write (other formats, rates
// and channel counts, extensible headers, extra chunks before and after the data).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wave_file {
inline void PutLe(std::vector<std::uint8_t> &Out, std::uint64_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}
inline void PutId(std::vector<std::uint8_t> &Out, const std::string &Id) {
    Out.insert(Out.end(), Id.begin(), Id.end());
}
}  // namespace wave_file

// Two channels for a block align of 4 or more, else one.
inline std::vector<std::uint8_t> Wave(std::uint16_t BlockAlign, const std::vector<std::uint8_t> &Data) {
    std::vector<std::uint8_t> Out(44 + Data.size());
    auto Le = [&](std::size_t At, std::uint32_t V, int Bytes) {
        for (int i = 0; i < Bytes; ++i)
            Out[At + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(V >> (8 * i));
    };
    auto Tag = [&](std::size_t At, const char *T) {
        std::copy_n(T, 4, Out.begin() + static_cast<std::ptrdiff_t>(At));
    };
    const std::uint16_t Channels = BlockAlign >= 4 ? 2 : 1;
    Tag(0, "RIFF");
    Le(4, static_cast<std::uint32_t>(36 + Data.size()), 4);
    Tag(8, "WAVE");
    Tag(12, "fmt ");
    Le(16, 16, 4);
    Le(20, 1, 2);
    Le(22, Channels, 2);
    Le(24, 44100, 4);
    Le(28, 44100u * BlockAlign, 4);
    Le(32, BlockAlign, 2);
    Le(34, 16, 2);
    Tag(36, "data");
    Le(40, static_cast<std::uint32_t>(Data.size()), 4);
    std::copy(Data.begin(), Data.end(), Out.begin() + 44);
    return Out;
}

// A chunk: its id, its size and body, and the pad byte that follows a body of odd size.
inline std::vector<std::uint8_t> RiffChunk(const std::string &Id, const std::vector<std::uint8_t> &Body) {
    std::vector<std::uint8_t> Out;
    wave_file::PutId(Out, Id);
    wave_file::PutLe(Out, Body.size(), 4);
    Out.insert(Out.end(), Body.begin(), Body.end());
    if (Body.size() % 2 != 0) Out.push_back(0);
    return Out;
}

// A LIST/INFO chunk of id/text pairs, each text with its terminating NUL.
inline std::vector<std::uint8_t> InfoList(const std::vector<std::pair<std::string, std::string>> &Strings) {
    std::vector<std::uint8_t> Body;
    wave_file::PutId(Body, "INFO");
    for (const auto &[Id, Text] : Strings) {
        std::vector<std::uint8_t> Value(Text.begin(), Text.end());
        Value.push_back(0);
        const auto Sub = RiffChunk(Id, Value);
        Body.insert(Body.end(), Sub.begin(), Sub.end());
    }
    return RiffChunk("LIST", Body);
}

// Integer samples as little-endian bytes of Bits each; 8-bit samples are stored unsigned.
inline std::vector<std::uint8_t> IntSamples(const std::vector<std::int64_t> &Values, int Bits) {
    std::vector<std::uint8_t> Out;
    for (const std::int64_t V : Values)
        wave_file::PutLe(Out, static_cast<std::uint64_t>(Bits == 8 ? V + 128 : V), Bits / 8);
    return Out;
}

// IEEE float samples (full scale 1.0) as little-endian bytes of 32 or 64 bits each.
inline std::vector<std::uint8_t> FloatSamples(const std::vector<double> &Values, int Bits) {
    std::vector<std::uint8_t> Out;
    for (const double V : Values) {
        if (Bits == 32) {
            const float F = static_cast<float>(V);
            std::uint32_t U;
            std::memcpy(&U, &F, 4);
            wave_file::PutLe(Out, U, 4);
        } else {
            std::uint64_t U;
            std::memcpy(&U, &V, 8);
            wave_file::PutLe(Out, U, 8);
        }
    }
    return Out;
}

// How WaveFile() lays a file out; each setter gives the layout back, to chain them.
struct WaveLayout {
    std::uint16_t Tag = 1;        // 1 PCM, 3 IEEE float, 6 A-law, 0xFFFE extensible...
    std::uint16_t SubFormat = 1;  // the extensible header's format code
    std::uint16_t NumChannels = 2;
    std::uint32_t SampleRate = 44100;
    std::uint16_t SampleBits = 16;                 // bits per sample in the file
    std::uint16_t Align = 0;                       // 0: channels x bits / 8
    std::vector<std::uint8_t> ChunksBeforeFormat;  // whole chunks between the RIFF header and fmt
    std::vector<std::uint8_t> ChunksBeforeData;    // whole chunks between fmt and data
    std::vector<std::uint8_t> ChunksAfterData;     // whole chunks after the data (and its pad byte)
    std::optional<std::uint32_t> DataSizeField;    // what the data chunk's header says
    std::optional<std::uint32_t> Mask;             // the extensible channel mask; default: mono or stereo

    WaveLayout &FormatTag(std::uint16_t V) { return Tag = V, *this; }
    WaveLayout &Extensible(std::uint16_t Code) { return Tag = 0xFFFE, SubFormat = Code, *this; }
    WaveLayout &Channels(std::uint16_t V) { return NumChannels = V, *this; }
    WaveLayout &Rate(std::uint32_t V) { return SampleRate = V, *this; }
    WaveLayout &Bits(std::uint16_t V) { return SampleBits = V, *this; }
    WaveLayout &BlockAlign(std::uint16_t V) { return Align = V, *this; }
    WaveLayout &BeforeFormat(std::vector<std::uint8_t> V) { return ChunksBeforeFormat = std::move(V), *this; }
    WaveLayout &BeforeData(std::vector<std::uint8_t> V) { return ChunksBeforeData = std::move(V), *this; }
    WaveLayout &AfterData(std::vector<std::uint8_t> V) { return ChunksAfterData = std::move(V), *this; }
    WaveLayout &DeclaredDataSize(std::uint32_t V) { return DataSizeField = V, *this; }
    WaveLayout &ChannelMask(std::uint32_t V) { return Mask = V, *this; }
};

inline std::vector<std::uint8_t> WaveFile(const WaveLayout &L, const std::vector<std::uint8_t> &Data) {
    using namespace wave_file;
    const std::uint16_t BlockAlign =
        L.Align ? L.Align : static_cast<std::uint16_t>(L.NumChannels * L.SampleBits / 8);
    std::vector<std::uint8_t> Fmt;
    PutLe(Fmt, L.Tag, 2);
    PutLe(Fmt, L.NumChannels, 2);
    PutLe(Fmt, L.SampleRate, 4);
    PutLe(Fmt, std::uint64_t{L.SampleRate} * BlockAlign, 4);
    PutLe(Fmt, BlockAlign, 2);
    PutLe(Fmt, L.SampleBits, 2);
    if (L.Tag == 0xFFFE) {
        PutLe(Fmt, 22, 2);
        PutLe(Fmt, L.SampleBits, 2);  // valid bits
        PutLe(Fmt, L.Mask.value_or(L.NumChannels == 1 ? 0x4 : 0x3), 4);
        PutLe(Fmt, L.SubFormat, 4);
        for (std::uint8_t B : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            Fmt.push_back(B);
    } else if (L.Tag != 1) {
        PutLe(Fmt, 0, 2);  // cbSize
    }
    std::vector<std::uint8_t> Body;
    PutId(Body, "WAVE");
    Body.insert(Body.end(), L.ChunksBeforeFormat.begin(), L.ChunksBeforeFormat.end());
    const auto FmtChunk = RiffChunk("fmt ", Fmt);
    Body.insert(Body.end(), FmtChunk.begin(), FmtChunk.end());
    Body.insert(Body.end(), L.ChunksBeforeData.begin(), L.ChunksBeforeData.end());
    PutId(Body, "data");
    PutLe(Body, L.DataSizeField.value_or(static_cast<std::uint32_t>(Data.size())), 4);
    Body.insert(Body.end(), Data.begin(), Data.end());
    if (Data.size() % 2 != 0) Body.push_back(0);
    Body.insert(Body.end(), L.ChunksAfterData.begin(), L.ChunksAfterData.end());
    std::vector<std::uint8_t> Out;
    PutId(Out, "RIFF");
    PutLe(Out, Body.size(), 4);
    Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
}
