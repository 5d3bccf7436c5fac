// The help's lengths at which a source reaches the 4 GiB limit, from the widths the readers
// really give: a reader that changes its width, or a help that misstates it, fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "AudioReader.h"
#include "ProcessFixture.h"
#include "SourceFiles.h"

namespace {

namespace sf = source_files;

// "около <h> ч <m> мин", the whole minutes of 4 GiB of the format's samples.
std::string LengthAtLimit(const TWaveFormat &F) {
    const auto Seconds = static_cast<std::uint64_t>(4294967296.0 / (double(F.BlockAlign) * F.SampleRate));
    return "около " + std::to_string(Seconds / 3600) + " ч " + std::to_string(Seconds / 60 % 60) + " мин";
}

std::string LimitRow() {
    std::ifstream In(BRISOLA_HELP_PAGES "/errors.html");
    std::stringstream S;
    S << In.rdbuf();
    const std::string Page = S.str();
    const std::size_t Row = Page.find("<td>more than 4 GiB of data</td>");
    if (Row == std::string::npos) return "";
    std::string Text = Page.substr(Row, Page.find("</tr>", Row) - Row);
    for (char &C : Text)
        if (C == '\n') C = ' ';
    return Text;
}

TEST_F(CoderInFolder, TheHelpGivesTheLengthAtWhichEachKindReachesTheLimit) {
    const std::string Row = LimitRow();
    ASSERT_FALSE(Row.empty()) << "no row for the limit in errors.html";
    const std::string File = Dir / "source";
    const struct {
        const char *What;
        std::function<void()> Write;
    } Cases[] = {
        {"CD: 16-bit stereo at 44.1 kHz",
         [&] { WriteFileBytes(File, Wave(4, std::vector<std::uint8_t>(4410 * 4, 0))); }},
        {"24-bit stereo FLAC at 44.1 kHz",
         [&] { sf::WriteFlac(File, sf::Tone(440, 44100, 2, 4410), 2, 44100, 24); }},
        {"Vorbis stereo at 44.1 kHz",
         [&] { sf::WriteVorbis(File, sf::Tone(440, 44100, 2, 4410), 2, 44100); }},
        {"Opus stereo", [&] { sf::WriteOpus(File, sf::Tone(440, 48000, 2, 4800), 2, 48000); }},
        {"WavPack of floats, stereo at 44.1 kHz",
         [&] { WriteFileBytes(File, sf::WavPack(sf::Tone(440, 44100, 2, 4410), 2, 44100, 32, true).Wv); }},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        C.Write();
        const std::string Want = LengthAtLimit(ReadAudioFile(File));
        EXPECT_NE(Row.find(Want), std::string::npos) << Want << " not in: " << Row;
    }
}

}  // namespace
