// Input files of any content through the signature dispatch and the reader it chooses, with
// libFLAC, libvorbisfile and libopusfile behind them: a file is refused or broken off with a
// message that names it, or read to exactly the length its format promised (or, stating none,
// to its end), in whole frames of the layout it declared; nothing else escapes, nothing hangs
// (reading stops at 16 MiB).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioReader.h"
#include "Downmix.h"
#include "LameError.h"

namespace {

const std::string FileName = "/fuzz/input";
constexpr std::uint32_t MaxBytesRead = 16 << 20;

void Fail(const char *What, const std::string &Detail = "") {
    std::fprintf(stderr, "source dispatch: %s %s\n", What, Detail.c_str());
    std::abort();
}

void CheckMessage(const std::string &Message) {
    for (const char *Start : {"Cannot encode file \"", "Cannot decode file \""})
        if (Message.starts_with(std::string(Start) + FileName + "\". ")) return;
    Fail("a message without the file's name:", Message);
}

void CheckFormat(const TWaveFormat &F, std::size_t Size) {
    if (!F.Wave) {
        if (F.DataSize != Size) Fail("raw file not taken whole");
        return;
    }
    if (F.Channels < 1 || F.Channels > MaxSourceChannels) Fail("channels", std::to_string(F.Channels));
    // 3 to 8 channels name each one's speaker, for the downmix.
    if (F.Speakers.size() != (F.Channels > 2 ? F.Channels : 0u))
        Fail("speakers", std::to_string(F.Speakers.size()));
    if (F.SampleRate < 8000 || F.SampleRate > 192000) Fail("rate", std::to_string(F.SampleRate));
    if (F.BigEndian || F.Format == TSampleFormat::ALaw || F.Format == TSampleFormat::MuLaw)
        Fail("samples not given in the component's form");
    const bool Integer = F.Format == TSampleFormat::Integer;
    const bool Width = Integer ? F.BitsPerSample == 8 || F.BitsPerSample == 16 || F.BitsPerSample == 24 ||
                                     F.BitsPerSample == 32
                               : F.BitsPerSample == 32 || F.BitsPerSample == 64;
    if (!Width) Fail("bits per sample", std::to_string(F.BitsPerSample));
    if (F.BlockAlign != F.Channels * F.BitsPerSample / 8) Fail("block align", std::to_string(F.BlockAlign));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    TWaveBytes Source({Data, Size});
    try {
        const auto Reader = OpenAudioReader(Source, FileName);
        const TWaveFormat F = Reader->Format();
        CheckFormat(F, Size);
        // Chunks of an odd number of frames, as the component asks for them.
        const std::uint32_t Chunk = std::max<std::uint32_t>(F.BlockAlign, 1) * 1153;
        std::vector<std::uint8_t> Buffer(Chunk);
        std::uint32_t Done = 0;
        while (Done < F.DataSize && Done < MaxBytesRead) {
            const std::uint32_t Want = std::min(Chunk, F.DataSize - Done);
            const std::uint32_t Got = Reader->Read(Buffer.data(), Want);
            if (Got > Want) Fail("more bytes than asked");
            if (Got < Want && !F.LengthKnown) break;  // the end of a stream that states no length
            if (Got < Want)
                Fail("a short read without an error",
                     std::to_string(Done + Got) + " of " + std::to_string(F.DataSize));
            Done += Got;
        }
    } catch (const ELameError &E) {
        CheckMessage(E.what());
    }
    return 0;
}
