// Runs through the real encoder library: the status line during a run, the files it leaves,
// and a cancel in the middle.
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cmath>

#include "OpenWatch.h"
#include "PartLock.h"
#include "SourceFiles.h"
#include "WindowFixture.h"
#include "decode.h"

namespace {

const TShownBox Finished{"Процесс кодирования успешно завершен!", "brisola", MB_ICONINFORMATION};
const TShownBox CancelQuestion{"Идет процесс кодирования! Вы действительно хотите прервать его?", "brisola",
                               MB_ICONWARNING | MB_YESNO};
const TShownBox Cancelled{"Процесс кодирования прерван пользователем!", "Brisola", MB_ICONINFORMATION};

// One second of sound at 44100 frames a second, four bytes to a 16-bit stereo frame: 176400 bytes.
constexpr std::uint32_t OneSecond = 44100 * 4;

// Fills the list directly, without the open-file dialog, in the order in which the run is expected
// to take the files.
void SetEntries(TfrmMain &F, const std::vector<std::string> &Entries) {
    F.lbFiles->clear();
    for (const auto &E : Entries) F.lbFiles->addItem(QString::fromStdString(E));
}

// An MPEG audio frame begins with eleven set bits: 0xFF and the top three bits of the next byte.
// The size is tested first, so an empty output gives false instead of a read past the end.
bool StartsWithFrame(const std::vector<std::uint8_t> &Bytes) {
    return Bytes.size() > 4 && Bytes[0] == 0xFF && (Bytes[1] & 0xE0) == 0xE0;
}

}  // namespace

using RealRunTest = WindowTest;

TEST_F(RealRunTest, RunOfThreeFilesShowsItsProgressAndLeavesThreeStreams) {
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {MakeWav("one.wav", OneSecond), MakeWav("two.wav", OneSecond / 2),
                   MakeWav("three.wav", OneSecond)});
    std::vector<TStatusSeen> Seen;
    RecordStatus(F, Seen);
    F.btnStart->click();

    EXPECT_EQ(Boxes, (std::vector<TShownBox>{Finished}));
    ASSERT_FALSE(Seen.empty());
    std::string Counter;
    int Last = -1;
    std::vector<std::string> Counters;
    for (const auto &S : Seen) {
        if (S.Counter != Counter) {
            Counters.push_back(S.Counter);
            Counter = S.Counter;
            Last = -1;
        }
        EXPECT_EQ(S.Percent, std::to_string(S.PercentComplete) + "%");
        EXPECT_EQ(S.Bar, S.PercentComplete);
        EXPECT_GE(S.PercentComplete, Last) << S.Counter;
        Last = S.PercentComplete;
    }
    EXPECT_EQ(Counters, (std::vector<std::string>{"Файл 1 из 3", "Файл 2 из 3", "Файл 3 из 3"}));
    EXPECT_EQ(Seen.back().PercentComplete, 100);
    for (const char *Output : {"one.mp3", "two.mp3", "three.mp3"}) {
        const auto Bytes = ReadFileBytes(Folder / Output);
        EXPECT_TRUE(StartsWithFrame(Bytes)) << Output;
        EXPECT_GT(Bytes.size(), 4000u) << Output;
    }
    EXPECT_EQ(Text(F.lblStatusCommon), "[]");
    EXPECT_EQ(Text(F.lblStatusPercent), "0%");
    EXPECT_FALSE(F.lblStatusPercent->isEnabled());
}

// The cancel comes in the middle of one.wav, whose old MP3 stays as it was.
TEST_F(RealRunTest, CancelInTheMiddleStopsBeforeTheNextChunk) {
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {MakeWav("one.wav", OneSecond), MakeWav("two.wav", OneSecond)});
    // These bytes cannot pass for encoder output, so finding them unchanged proves that the old
    // file was not touched.
    const std::vector<std::uint8_t> OldOutput(5000, 0xAA);
    WriteFileBytes(Folder / "one.mp3", OldOutput);
    // Answers the one question of this test. With an empty queue the box would get No and the run
    // would go on.
    Answers = {IDYES};
    std::vector<TStatusSeen> Seen;
    RecordStatus(F, Seen);
    std::size_t SeenAtCancel = 0;
    // This is already the recorder that RecordStatus installed, so Seen has grown by the time the
    // wrapper below checks its size. Wrapping in the other order would test the size one event too
    // early.
    auto Window = F.LameCoder->OnProgress;
    F.LameCoder->OnProgress = [&](TObject *Sender, std::uint16_t Percent) {
        Window(Sender, Percent);
        // The size only grows, so it equals 3 once and a single click is posted. The click comes
        // from the message pump, not from inside the progress handler.
        if (Seen.size() == 3)
            Post(&F, [&] {
                F.btnStart->click();
                SeenAtCancel = Seen.size();
            });
    };
    F.btnStart->click();

    EXPECT_EQ(Boxes, (std::vector<TShownBox>{CancelQuestion, Cancelled}));
    // Both counts are 3: no event came between the posting and the answered question, and none
    // followed the cancel.
    EXPECT_EQ(SeenAtCancel, 3u);
    EXPECT_EQ(Seen.size(), 3u) << "no chunk after the cancel";
    EXPECT_EQ(ReadFileBytes(Folder / "one.mp3"), OldOutput);
    EXPECT_FALSE(std::filesystem::exists(Folder / "two.mp3"));
    // A cancelled run must not leave its temporary output in the folder either.
    for (const auto &Entry : std::filesystem::directory_iterator(Folder.Path()))
        EXPECT_NE(Entry.path().extension(), ".part") << Entry.path();
    EXPECT_TRUE(F.lblStatusCommon->isEnabled());
    EXPECT_EQ(Text(F.lblStatusCommon), "[]");
    EXPECT_EQ(Text(F.lblStatusPercent), "0%");
    EXPECT_EQ(F.pbMain->value(), 0);
    EXPECT_FALSE(InProgress);
}

// A source without a whole frame of audio is refused before its output exists, as in the
// converter.
TEST_F(RealRunTest, ASourceWithoutAudioIsRefusedBeforeItsOutputExists) {
    const std::string Empty = MakeWav("empty.wav", 0), Cut = MakeWav("cut.wav", 3);
    // Headerless files are raw stereo 16-bit frames of 4 bytes.
    const std::string Two = Folder / "two.dat", Three = Folder / "three.dat";
    WriteFileBytes(Two, {1, 2});
    WriteFileBytes(Three, {1, 2, 3});
    for (const std::string &Source : {Empty, Cut, Two, Three}) {
        SCOPED_TRACE(Source);
        Boxes.clear();
        TfrmMain &F = CreateForm();
        F.show();
        SetEntries(F, {Source});
        F.btnStart->click();
        const std::string Message = "Cannot encode file \"" + Source + "\". no audio";
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Text.rfind(Message, 0), 0u) << Boxes[0].Text;
        EXPECT_EQ(Boxes[0].Flags, MB_OK | MB_ICONERROR);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Source).replace_extension(".mp3")));
    }
}

// A picture or a video under a WAVE name, or a WAVE file cut short, is refused with what it is
// (or where it ends) before its output exists: the window used to encode such files as noise
// or as far as they went, and said the run was done.
TEST_F(RealRunTest, ANonAudioOrCutSourceIsRefusedSayingWhyBeforeItsOutputExists) {
    std::vector<std::uint8_t> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                              M4a = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
    Png.resize(60000, 0x31);
    M4a.resize(60000, 0x31);
    const std::string Cut = MakeWav("cut.wav", OneSecond);
    std::filesystem::resize_file(Cut, std::filesystem::file_size(Cut) - OneSecond / 2);
    const struct {
        const char *Name;
        std::vector<std::uint8_t> Bytes;
        const char *Reason;
    } Cases[] = {
        {"fake.wav", Png, "Cannot encode file \"%\". a PNG image, not audio"},
        {"song.wav", M4a, "Cannot encode file \"%\". an MP4 file (M4A, AAC or ALAC audio, or video)"},
        {"cut.wav", {}, "Cannot decode file \"%\". the stream ends before its "},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Source = Folder / C.Name;
        if (!C.Bytes.empty()) WriteFileBytes(Source, C.Bytes);
        Boxes.clear();
        TfrmMain &F = CreateForm();
        F.show();
        SetEntries(F, {Source});
        F.btnStart->click();
        std::string Message = C.Reason;
        Message.replace(Message.find('%'), 1, Source);
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes[0].Text.rfind(Message, 0), 0u) << Boxes[0].Text;
        EXPECT_EQ(Boxes[0].Flags, MB_OK | MB_ICONERROR);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Source).replace_extension(".mp3")));
    }
}

// A window killed during a run leaves its output's temporary file and lock file; the next run
// removes them, and a living writer's files stay.
TEST_F(RealRunTest, ARunRemovesWhatAKilledRunLeftBesideItsOutput) {
    const std::string Long = MakeWav("long.wav", OneSecond);
    const std::string Mp3 = Folder / "long.mp3";
    const std::string DeadPart = Mp3 + ".Ab12Cd.part", DeadLock = Mp3 + ".Ab12Cd.lock";
    WriteFileBytes(DeadPart, std::vector<std::uint8_t>(8192, 0x5A));
    WriteFileBytes(DeadLock, {});
    PartLock Living(Mp3);
    WriteFileBytes(Living.Part(), {1});
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {Long});
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{Finished}));
    EXPECT_FALSE(std::filesystem::exists(DeadPart));
    EXPECT_FALSE(std::filesystem::exists(DeadLock));
    EXPECT_TRUE(std::filesystem::exists(Living.Part()));
    EXPECT_TRUE(StartsWithFrame(ReadFileBytes(Mp3)));
}

// A FLAC or Vorbis file chosen through "Все файлы (*.*)" is decoded and keeps its tags; a file
// of no known kind is still raw 16-bit samples. No source is ever opened for writing, not even
// by the tag reading.
TEST_F(RealRunTest, SourcesOfEveryKindAreDecodedWithTheirTagsAndOthersStayRaw) {
    namespace sf = source_files;
    const auto Tone = sf::Tone(1000, 44100, 2, 44100);
    sf::WriteFlac(Folder / "a.flac", Tone, 2, 44100, 16, false, {{"TITLE", "Песня"}, {"ARTIST", "Группа"}});
    sf::WriteVorbis(Folder / "b.ogg", Tone, 2, 44100, {{"TITLE", "Вторая"}});
    WriteFileBytes(Folder / "c.dat", std::vector<std::uint8_t>(OneSecond, 0));
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {Folder / "a.flac", Folder / "b.ogg", Folder / "c.dat"});
    OpenWatch Watch({Folder / "a.flac", Folder / "b.ogg", Folder / "c.dat"});
    F.btnStart->click();
    EXPECT_EQ(Boxes, (std::vector<TShownBox>{Finished}));
    for (const auto &[Source, Opens] : Watch.Seen()) {
        EXPECT_GT(Opens.ForReading, 0) << Source;
        EXPECT_EQ(Opens.ForWriting, 0) << Source;
    }
    EXPECT_EQ(Watch.Seen().size(), 3u);
    // The window's names: the extension gives way to ".mp3".
    const struct {
        const char *Output, *Title;
    } Cases[] = {{"a.mp3", "Песня"}, {"b.mp3", "Вторая"}, {"c.mp3", nullptr}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Output);
        const std::string Out = Folder / C.Output;
        const auto D = stream_test::Decode(ReadFileBytes(Out), /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        TagLib::MPEG::File Mp3(Out.c_str());
        // One second either way (raw: its bytes over 4), and without an Info frame to trim them,
        // the encoder's delay and padding: under three frames more.
        EXPECT_GE(D.Frames(), 44100u);
        EXPECT_LT(D.Frames(), 44100u + 3 * 1152);
        if (!C.Title) {
            EXPECT_FALSE(Mp3.hasID3v2Tag());
            continue;
        }
        double Sum = 0;
        const auto X = D.Channel(0);
        for (std::size_t i = 11025; i < 33075; ++i) Sum += X[i] * X[i];
        EXPECT_NEAR(std::sqrt(Sum / 22050), 0.3 / std::sqrt(2.0), 0.015);  // the tone, not noise
        ASSERT_TRUE(Mp3.hasID3v2Tag());
        EXPECT_EQ(Mp3.ID3v2Tag()->title().to8Bit(true), C.Title);
    }
}

// The window's outputs carry a source's tags as the converter's do: several values, the
// fields beyond the common ones, a date as a timestamp, an Ogg FLAC picture with its description.
TEST_F(RealRunTest, AnOutputCarriesItsSourcesTagsWhole) {
    namespace sf = source_files;
    const sf::Picture Cover{"image/png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 7}, "Обложка", 3};
    sf::WriteFlac(Folder / "a.oga", sf::Tone(1000, 44100, 2, 22050), 2, 44100, 16, true,
                  {{"ARTIST", "Первый"},
                   {"ARTIST", "Второй"},
                   {"COPYRIGHT", "℗ 2024"},
                   {"ISRC", "RUA012400001"},
                   {"DATE", "2024-03-05T23:30:00+02:00"},
                   {"TRACKNUMBER", "3"},
                   {"TOTALTRACKS", "12"}},
                  &Cover);
    TfrmMain &F = CreateForm();
    F.show();
    SetEntries(F, {Folder / "a.oga"});
    F.btnStart->click();
    ASSERT_EQ(Boxes, (std::vector<TShownBox>{Finished}));
    TagLib::MPEG::File Mp3((Folder / "a.mp3").c_str());
    ASSERT_TRUE(Mp3.hasID3v2Tag());
    const auto &Frames = Mp3.ID3v2Tag()->frameListMap();
    auto Values = [&](const char *Id) {
        const auto It = Frames.find(Id);
        const auto *Text =
            It == Frames.end() || It->second.isEmpty()
                ? nullptr
                : dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(It->second.front());
        return Text ? Text->fieldList().toString("|").to8Bit(true) : std::string("(none)");
    };
    EXPECT_EQ(Values("TPE1"), "Первый|Второй");
    EXPECT_EQ(Values("TCOP"), "℗ 2024");
    EXPECT_EQ(Values("TSRC"), "RUA012400001");
    EXPECT_EQ(Values("TDRC"), "2024-03-05T23:30:00");
    EXPECT_EQ(Values("TRCK"), "3/12");
    const auto Pictures = Mp3.ID3v2Tag()->frameList("APIC");
    ASSERT_EQ(Pictures.size(), 1u);
    const auto *Picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(Pictures.front());
    ASSERT_NE(Picture, nullptr);
    EXPECT_EQ(Picture->description().to8Bit(true), "Обложка");
    EXPECT_EQ(Picture->picture().size(), Cover.Data.size());
}
