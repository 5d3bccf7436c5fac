// brisola-cli carries a source's tags whole: several values of a field, the fields beyond the
// common ones, totals, dates as timestamps, pictures with their description; read back by
// TagLib and mutagen alike.
#include <gtest/gtest.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <functional>
#include <memory>

#include "Program.h"
#include "SourceFiles.h"
#include "TagReports.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

namespace sf = source_files;

// The eight bytes of the PNG signature and five of filler, 13 in all: the size that lines such as
// "APIC=3 image/png 13" expect.
const sf::Bytes Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5};

// A WAVE file whose id3 chunk holds what an editor would put there.
void WriteWaveWithId3(const std::string &Path) {
    TagLib::ID3v2::Tag Id3;
    // addFrame takes ownership of the pointer and the tag deletes its frames with itself, so
    // release() gives the frame up; otherwise both would delete it.
    auto Add = [&](std::unique_ptr<TagLib::ID3v2::Frame> Frame) { Id3.addFrame(Frame.release()); };
    auto Text = [](const char *S) { return TagLib::String(S, TagLib::String::UTF8); };
    auto Artists = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>("TPE1", TagLib::String::UTF8);
    // Two strings in one list become two values of a single TPE1 frame, which the reports join as
    // "Первый/Второй".
    Artists->setText(TagLib::StringList().append(Text("Первый")).append(Text("Второй")));
    Add(std::move(Artists));
    auto Copyright = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>("TCOP", TagLib::String::UTF8);
    Copyright->setText(Text("℗ 2020"));
    Add(std::move(Copyright));
    auto Date = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>("TDRC", TagLib::String::UTF8);
    Date->setText(Text("2020-05-06T07:08"));
    Add(std::move(Date));
    auto Lyrics = std::make_unique<TagLib::ID3v2::UnsynchronizedLyricsFrame>(TagLib::String::UTF8);
    Lyrics->setText(Text("Строка"));
    Add(std::move(Lyrics));
    auto Licence = std::make_unique<TagLib::ID3v2::UrlLinkFrame>("WCOP");
    Licence->setUrl("https://example.org/licence");
    Add(std::move(Licence));
    for (const auto &[Name, Value] :
         {std::pair{"REPLAYGAIN_TRACK_GAIN", "-3.20 dB"}, std::pair{"CONTACT", "me"}}) {
        auto User = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
        User->setDescription(Name);
        User->setText(Text(Value));
        Add(std::move(User));
    }
    auto Picture = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
    Picture->setMimeType("image/png");
    Picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    Picture->setDescription(Text("Обложка"));
    Picture->setPicture(TagLib::ByteVector(reinterpret_cast<const char *>(Png.data()), Png.size()));
    Add(std::move(Picture));
    const TagLib::ByteVector Rendered = Id3.render();
    // The rendered tag is the whole body of the id3 chunk, which stands after the samples, so a
    // reader has to go past the data chunk to find it.
    WriteFileBytes(Path,
                   WaveFile(WaveLayout().AfterData(RiffChunk("id3 ", {Rendered.begin(), Rendered.end()})),
                            std::vector<std::uint8_t>(22050, 0)));
}

class TagFieldsProgram : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so one test's files are not there for the next.
    TempFolder Dir;
};

// Each case writes a source, converts it with brisola-cli and asks both reports of the MP3 for the
// same lines, so with mutagen present a tag that only one library can read fails.
TEST_F(TagFieldsProgram, SourceFieldsReadBackAsTheirFrames) {
    using Write = std::function<void(const std::string &, const sf::Comments &)>;
    // Opus labels these samples 48000 instead of 44100, which shifts the pitch but does not matter
    // here, as only tags are compared.
    const auto Tone = sf::Tone(1000, 44100, 1, 11025);
    const Write Flac = [&](const std::string &F, const sf::Comments &C) {
        sf::WriteFlac(F, Tone, 1, 44100, 16, false, C);
    };
    const Write Vorbis = [&](const std::string &F, const sf::Comments &C) {
        sf::WriteVorbis(F, Tone, 1, 44100, C);
    };
    const Write Opus = [&](const std::string &F, const sf::Comments &C) {
        sf::WriteOpus(F, Tone, 1, 48000, C);
    };
    auto FlacWith = [&](sf::Picture P, bool InOgg) -> Write {
        // P and InOgg are captured by value because they belong to the call of FlacWith, which is
        // over when the writer runs; Tone can stay a reference, as it outlives the cases.
        return [&, P, InOgg](const std::string &F, const sf::Comments &C) {
            sf::WriteFlac(F, Tone, 1, 44100, 16, InOgg, C, &P);
        };
    };
    // Args go before the input on the command line. Want holds text that must run to the end of a
    // line, Absent fragments that may occur nowhere: for the licence that is no link,
    // "TXXX:LICENSE=CC BY-SA 4.0" has to be there and "WCOP=" must not.
    const struct {
        const char *What;
        Write Source;
        sf::Comments Comments;
        std::vector<std::string> Args, Want, Absent;
    } Cases[] = {
        {"two artists and two genres as multiple values",
         Flac,
         {{"ARTIST", "Первый"},
          {"ARTIST", "Second"},
          {"GENRE", "Rock"},
          {"GENRE", "Folk"},
          {"TITLE", "Один"}},
         {},
         {"TPE1=Первый/Second", "TCON=Rock/Folk", "TIT2=Один"},
         {}},
        {"copyright, ISRC, lyrics, a licence link and a contact",
         Vorbis,
         {{"COPYRIGHT", "℗ 2024 Лейбл"},
          {"ISRC", "RUA012400001"},
          {"LYRICS", "Первая строка\nSecond line"},
          {"LICENSE", "https://creativecommons.org/licenses/by-sa/4.0/"},
          {"CONTACT", "mail@example.org"}},
         {},
         {"TCOP=℗ 2024 Лейбл", "TSRC=RUA012400001", "USLT=Первая строка\nSecond line",
          "WCOP=https://creativecommons.org/licenses/by-sa/4.0/", "TXXX:CONTACT=mail@example.org"},
         {}},
        {"a licence that is no link",
         Opus,
         {{"LICENSE", "CC BY-SA 4.0"}, {"ARTIST", "A"}, {"ARTIST", "B"}},
         {},
         {"TXXX:LICENSE=CC BY-SA 4.0", "TPE1=A/B"},
         {"WCOP="}},
        {"totals under their other names",
         Flac,
         {{"TRACKNUMBER", "3"}, {"TOTALTRACKS", "12"}, {"DISCNUMBER", "1"}, {"TOTALDISCS", "2"}},
         {},
         {"TRCK=3/12", "TPOS=1/2"},
         {}},
        {"a date with a time zone keeps its own time",
         Flac,
         {{"DATE", "2024-03-05T23:30:00+02:00"}},
         {},
         {"TDRC=2024-03-05T23:30:00"},
         {"TXXX:DATE="}},
        {"a date with a space before its time",
         Vorbis,
         {{"DATE", "2024-03-05 21:30"}},
         {},
         {"TDRC=2024-03-05T21:30"},
         {}},
        {"a date that is no timestamp is kept apart",
         Flac,
         {{"DATE", "Весна 2024"}},
         {},
         {"TXXX:DATE=Весна 2024"},
         {"TDRC="}},
        {"an Ogg FLAC picture with its description",
         FlacWith({"image/png", Png, "Обложка альбома", 3}, true),
         {{"TITLE", "Песня"}},
         {},
         {"APIC=3 image/png 13", "APIC:desc=Обложка альбома", "TIT2=Песня"},
         {}},
        {"a FLAC's one picture, a back cover",
         FlacWith({"image/png", Png, "Back", 4}, false),
         {},
         {},
         {"APIC=4 image/png 13", "APIC:desc=Back"},
         {}},
        {"a WAVE file's ID3v2 tag, every frame of it",
         [](const std::string &F, const sf::Comments &) { WriteWaveWithId3(F); },
         {},
         {},
         {"TPE1=Первый/Второй", "TCOP=℗ 2020", "TDRC=2020-05-06T07:08", "USLT=Строка",
          "WCOP=https://example.org/licence", "TXXX:REPLAYGAIN_TRACK_GAIN=-3.20 dB", "TXXX:CONTACT=me",
          "APIC=3 image/png 13", "APIC:desc=Обложка"},
         {}},
        {"-T twice gives two values; a zoned --year replaces a date that was none",
         Flac,
         {{"ARTIST", "Old"}, {"DATE", "Весна"}},
         {"-T", "ARTIST=A", "-T", "artist=B", "--year", "2024-03-05T10:00Z"},
         {"TPE1=A/B", "TDRC=2024-03-05T10:00"},
         {"TXXX:DATE=", "Old"}},
        {"an empty -T LICENSE leaves the source's link out",
         Flac,
         {{"LICENSE", "https://example.org/l"}, {"TITLE", "T"}},
         {"-T", "LICENSE="},
         {"TIT2=T"},
         {"WCOP=", "TXXX:LICENSE"}},
        {"-T TRACKTOTAL over the source's total",
         Flac,
         {{"TRACKNUMBER", "3"}, {"TRACKTOTAL", "12"}},
         {"-T", "TRACKTOTAL=9"},
         {"TRCK=3/9"},
         {}},
        {"an ID3v1 copy holds both artists on one line",
         Flac,
         {{"ARTIST", "A"}, {"ARTIST", "B"}, {"TITLE", "T"}},
         {"--id3v1"},
         {"TPE1=A/B", "v1 title=T|artist=A, B"},
         {}},
    };
    int N = 0;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // The names s0, s1 and so on have no extension, so they say nothing of the format; the MP3
        // is expected beside its source, s0 giving s0.mp3.
        const std::string In = Dir / ("s" + std::to_string(N)), Mp3 = In + ".mp3";
        ++N;
        C.Source(In, C.Comments);
        std::vector<std::string> Args = C.Args;
        Args.insert(Args.end(), {"-q", In});
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        // A failed run ends the whole test, since there is then no finished MP3 to judge; the
        // expectations below let the other cases go on.
        ASSERT_EQ(P.Wait(), 0) << P.Err();
        const std::string ByMutagen = MutagenReport(Mp3, Dir.Path().string());
        for (const std::string &Report : {TagLibReport(Mp3), ByMutagen}) {
            if (Report.empty()) continue;
            // The added newline pins the end of the value: "TDRC=2024-03-05T10:00" is not found in
            // a line that goes on with ":00", nor "TPE1=A/B" in one with a third artist.
            for (const std::string &Line : C.Want)
                EXPECT_NE(Report.find(Line + "\n"), std::string::npos) << Line << "\n" << Report;
            // Searched without a newline, so a bare "WCOP=" rules out the frame with whatever
            // value, and "Old" rules out the replaced artist anywhere in the report.
            for (const std::string &Part : C.Absent)
                EXPECT_EQ(Report.find(Part), std::string::npos) << Part << "\n" << Report;
        }
    }
    // Asked after the cases, on the first one's MP3, so that TagLib's checks have run before the
    // test is marked as skipped; a failure among them still counts as one.
    if (MutagenReport(Dir / "s0.mp3", Dir.Path().string()).empty())
        GTEST_SKIP() << "python3 with mutagen (Debian python3-mutagen) is not installed; TagLib alone judged";
}

// Both options that can give a date are tried, one with free text and one with 2024-02-30, which
// has the right form but is no day of the calendar.
TEST_F(TagFieldsProgram, ADateOnTheCommandLineThatIsNoDateIsRefused) {
    for (const std::vector<std::string> &Args :
         {std::vector<std::string>{"--year", "circa 1970"}, {"-T", "DATE=2024-02-30"}}) {
        SCOPED_TRACE(Args[1]);
        std::vector<std::string> Line = Args;
        // This test makes no such file, so the complaint about the date has to come without a
        // readable source.
        Line.push_back(Dir / "none.wav");
        Program P = Program::Start(BRISOLA_CLI, Line, Dir.Path().string());
        EXPECT_EQ(P.Wait(), 2);
        EXPECT_NE(P.Err().find("is no date"), std::string::npos) << P.Err();
    }
}

}  // namespace
