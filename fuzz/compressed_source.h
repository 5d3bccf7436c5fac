// What the fuzzers of the MP3 and WavPack readers insist on for a reader they got: its format
// is one the component takes, and reading it in whole frames gives exactly the promised length
// or an error that names the file, never a short read; reading stops at 16 MiB.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioReader.h"
#include "LameError.h"

namespace fuzz_source {

inline const std::string FileName = "/fuzz/input";
constexpr std::uint32_t MaxBytesRead = 16 << 20;

[[noreturn]] inline void Fail(const char *What, const std::string &Detail = "") {
    std::fprintf(stderr, "reader: %s %s\n", What, Detail.c_str());
    std::abort();
}

inline void CheckMessage(const std::string &Message) {
    for (const char *Start : {"Cannot encode file \"", "Cannot decode file \""})
        if (Message.starts_with(std::string(Start) + FileName + "\". ")) return;
    Fail("a message without the file's name:", Message);
}

inline void CheckFormat(const TWaveFormat &F, std::initializer_list<const char *> Kinds,
                        unsigned MaxChannels) {
    if (!F.Wave || std::none_of(Kinds.begin(), Kinds.end(), [&](const char *K) { return F.Kind == K; }))
        Fail("kind", F.Kind);
    if (F.Channels < 1 || F.Channels > MaxChannels) Fail("channels", std::to_string(F.Channels));
    if (F.Speakers.size() != (F.Channels > 2 ? F.Channels : 0u)) Fail("speakers");
    if (F.SampleRate < 8000 || F.SampleRate > 192000) Fail("rate", std::to_string(F.SampleRate));
    const bool Integer = F.Format == TSampleFormat::Integer, Float = F.Format == TSampleFormat::Float;
    if (!(Integer && F.BitsPerSample >= 8 && F.BitsPerSample <= 32 && F.BitsPerSample % 8 == 0) &&
        !(Float && F.BitsPerSample == 32))
        Fail("sample format", std::to_string(F.BitsPerSample));
    if (F.BlockAlign != F.Channels * F.BitsPerSample / 8) Fail("block align");
    if (F.DataSize == 0 || F.DataSize % F.BlockAlign != 0)
        Fail("no whole frames", std::to_string(F.DataSize));
}

// Chunks of an odd number of frames, as the component asks for them.
inline void ReadThrough(TAudioReader &Reader) {
    const TWaveFormat &F = Reader.Format();
    const std::uint32_t Chunk = F.BlockAlign * 1153u;
    std::vector<std::uint8_t> Buffer(Chunk);
    std::uint32_t Done = 0;
    while (Done < F.DataSize && Done < MaxBytesRead) {
        const std::uint32_t Want = std::min(Chunk, F.DataSize - Done);
        const std::uint32_t Got = Reader.Read(Buffer.data(), Want);
        if (Got != Want)
            Fail("a short read without an error",
                 std::to_string(Done + Got) + " of " + std::to_string(F.DataSize));
        Done += Got;
    }
}

}  // namespace fuzz_source
