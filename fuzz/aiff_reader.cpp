// Input files of any content through the AIFF reader alone (whatever their first bytes): a
// refusal names the file and says why; an accepted file's samples come in the component's
// little-endian form, exactly DataSize bytes, from audio inside the file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Downmix.h"
#include "LameError.h"
#include "Readers.h"

namespace {

const std::string FileName = "/fuzz/input.aiff";

void Fail(const char *What, const std::string &Detail = "") {
    std::fprintf(stderr, "AIFF reader: %s %s\n", What, Detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    TWaveBytes Source({Data, Size});
    try {
        const auto Reader = MakeAiffReader(Source, FileName);
        const TWaveFormat &F = Reader->Format();
        if (!F.Wave || (F.Kind != "AIFF" && F.Kind != "AIFF-C")) Fail("kind", F.Kind);
        if (F.Channels < 1 || F.Channels > MaxSourceChannels) Fail("channels", std::to_string(F.Channels));
        // 3 to 8 channels name each one's speaker, for the downmix.
        if (F.Speakers.size() != (F.Channels > 2 ? F.Channels : 0u))
            Fail("speakers", std::to_string(F.Speakers.size()));
        if (F.SampleRate < 8000 || F.SampleRate > 192000) Fail("rate", std::to_string(F.SampleRate));
        if (F.BlockAlign != F.Channels * F.BitsPerSample / 8) Fail("block align");
        if (F.Format != TSampleFormat::Integer && F.Format != TSampleFormat::Float) Fail("format");
        // G.711 codes are given as 16-bit samples, twice their bytes in the file.
        if (F.DataOffset > Size || F.DataSize / 2 > Size - F.DataOffset) Fail("audio outside the file");
        // Whole frames, as the component asks for them: 1153 of them.
        std::vector<std::uint8_t> Buffer(std::size_t{F.BlockAlign} * 1153);
        std::uint64_t Done = 0;
        while (Done < F.DataSize) {
            const auto Want =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(Buffer.size(), F.DataSize - Done));
            const std::uint32_t Got = Reader->Read(Buffer.data(), Want);
            if (Got != Want)
                Fail("a short read", std::to_string(Done + Got) + " of " + std::to_string(F.DataSize));
            Done += Got;
        }
        for (const auto &[Id, Text] : F.Info)
            if (Text.empty() || Text.find('\0') != std::string::npos) Fail("text chunk", Id);
    } catch (const ELameError &E) {
        // A file cut before its stated audio is refused as a decode error naming where it ends.
        const std::string Message = E.what();
        if (!Message.starts_with("Cannot encode file \"" + FileName + "\". ") &&
            !Message.starts_with("Cannot decode file \"" + FileName + "\". "))
            Fail("a refusal without the file's name:", E.what());
    }
    return 0;
}
