// The dispatch fuzzer's seeds made by fuzz/make_decoding_seeds: every one is a whole stream
// that decodes to its end, and together they hold Vorbis, chained Vorbis, Opus and FLAC of 24
// and 32 bits, and streams that state no length (FLAC written to a pipe), so the fuzzer starts
// inside each decoder, each wide-sample path and the read to an unstated end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "AudioReader.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(DecodingSeeds, EverySeedDecodesWholeAndEachWideKindIsThere) {
    TempFolder Dir;
    ASSERT_EQ(std::system((std::string(MAKE_DECODING_SEEDS) + " '" + Dir.Path().string() + "'").c_str()), 0);
    std::set<std::string> Kinds;
    for (const auto &Entry : fs::directory_iterator(Dir.Path())) {
        const std::string Name = Entry.path().string();
        SCOPED_TRACE(Name);
        TFileStream Stream(Name, fmOpenSource);
        TWaveFileSource Source(Stream);
        std::unique_ptr<TAudioReader> Reader;
        try {
            Reader = OpenAudioReader(Source, Name);
        } catch (const std::exception &E) {
            ADD_FAILURE() << E.what();
            continue;
        }
        const TWaveFormat F = Reader->Format();
        std::vector<std::uint8_t> Buffer(F.BlockAlign * 1000u);
        std::uint32_t Done = 0;
        while (Done < F.DataSize) {
            const std::uint32_t Got =
                Reader->Read(Buffer.data(), std::min<std::uint32_t>(Buffer.size(), F.DataSize - Done));
            if (Got == 0 && !F.LengthKnown) break;  // the end of a stream that states no length
            ASSERT_GT(Got, 0u);
            Done += Got;
        }
        EXPECT_GT(Done, 0u);
        Kinds.insert(F.Kind + " " + std::to_string(F.BitsPerSample));
        if (Entry.path().filename() == "vorbis-chained") Kinds.insert("chained");
        if (!F.LengthKnown) Kinds.insert("no stated length");
    }
    for (const char *Kind :
         {"Ogg Vorbis 32", "Opus 32", "FLAC 24", "FLAC 32", "Ogg FLAC 24", "chained", "no stated length"})
        EXPECT_TRUE(Kinds.count(Kind)) << Kind;
}

}  // namespace
