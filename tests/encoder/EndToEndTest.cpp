// The component with the real encoder library, judged by independent tools.
#include <cmath>

#include "ProcessFixture.h"
#include "decode.h"
#include "judges.h"

namespace {

// Gives interleaved 16-bit little-endian samples. Each channel has its own base tone, 440 Hz for
// the first and 660 Hz for the second, over a shared 3000 Hz one, so the two channels of a stereo
// signal differ.
std::vector<std::uint8_t> Tone(std::size_t Frames, int Channels, std::uint32_t Rate) {
    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(Frames * static_cast<std::size_t>(Channels) * 2);
    for (std::size_t i = 0; i < Frames; ++i)
        for (int c = 0; c < Channels; ++c) {
            const double t = static_cast<double>(i) / Rate;
            // The two amplitudes add up to at most 0.4, so the scaled value stays within about
            // 13107 and cannot overflow 16 bits.
            const double V = 0.3 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * t) + 0.1 * std::sin(2 * M_PI * 3000.0 * t);
            // Passes through the unsigned type so that the mask and shift work on the plain bit
            // pattern: -2 becomes 0xFFFE and is stored as FE, FF.
            const auto S = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(32767 * V)));
            Bytes.push_back(static_cast<std::uint8_t>(S & 0xFF));
            Bytes.push_back(static_cast<std::uint8_t>(S >> 8));
        }
    return Bytes;
}

using EndToEnd = CoderInFolder;

TEST_F(EndToEnd, FilesBecomeStreamsThatIndependentJudgesAccept) {
    const struct {
        const char *What;
        bool Wave;
        int Channels;
        TLameMode Mode;
        std::uint32_t Rate;
        bool VBR;
    } Cases[] = {
        {"stereo WAVE", true, 2, STEREO, 44100, false},
        {"raw mono", false, 1, MONO, 44100, false},
        {"joint stereo WAVE with VBR and its header", true, 2, JSTEREO, 44100, true},
        {"raw stereo at a low rate", false, 2, STEREO, 22050, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::size_t Frames = C.Rate * 2 + 123;  // two seconds and a partial frame
        const auto Pcm = Tone(Frames, C.Channels, C.Rate);
        const std::string In = Input(C.Wave ? "in.wav" : "in.raw",
                                     C.Wave ? Wave(static_cast<std::uint16_t>(2 * C.Channels), Pcm) : Pcm);
        // One coder serves all the cases, so every setting that varies is written in each round;
        // the last case would otherwise inherit VBR from the one before it.
        Coder->SetMode(C.Mode);
        Coder->SetSampleRate(C.Rate);
        Coder->SetEnableVBR(C.VBR ? LongTrue : LongFalse);
        Coder->SetBitrate(C.VBR ? 32 : 128);
        SetFiles({In});
        Coder->Process();

        // Ends the test here if there is no output, since the judges below need a file to read.
        ASSERT_TRUE(std::filesystem::exists(Output(0)));
        const auto Verdict = stream_test::RunMp3val(Output(0));
        EXPECT_TRUE(Verdict.clean) << Verdict.report;
        const auto D = stream_test::Decode(ReadFileBytes(Output(0)), /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        EXPECT_EQ(D.rate, static_cast<int>(C.Rate));
        EXPECT_EQ(D.channels, C.Channels);
        // The decoded length is the input plus the encoder's delay and padding: under 3 frames more.
        EXPECT_GE(D.Frames(), Frames);
        // For the 22050 Hz case, 44223 frames go in and at most 47679 may come out.
        EXPECT_LE(D.Frames(), Frames + 3 * 1152);
        if (C.VBR) {
            ASSERT_GT(D.length, 0);
            // The length and the frames actually decoded may differ by one MPEG-1 frame at most.
            // Both are made signed first, because an unsigned difference below zero would wrap to
            // a huge number.
            EXPECT_LE(std::llabs(static_cast<long long>(D.length) - static_cast<long long>(D.Frames())), 1152);
        }
    }
}

TEST_F(EndToEnd, AnInputNamedAsItsOwnOutputIsRefusedAndKeptByteForByte) {
    const auto Original = Wave(4, Tone(44100, 2, 44100));
    const std::string Same = Input("song.mp3", Original);
    TStringList Names{Same};
    // The same list is used for inputs and outputs, so the file to be read is also the one to be
    // replaced.
    Coder->SetInputFiles(&Names);
    Coder->SetOutputFiles(&Names);
    EXPECT_THROW(Coder->Process(), EFCreateError);
    EXPECT_EQ(ReadFileBytes(Same), Original);
}

TEST_F(EndToEnd, AFullDeviceGivesTheWriteError) {
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    SetFiles({Input("in.wav", Wave(4, Tone(3 * 44100, 2, 44100)))});
    TStringList Full{"/dev/full"};
    // Replaces the derived output name, so it has to follow the setting of the inputs. On Linux
    // /dev/full can be opened, but writes to it fail for lack of space.
    Coder->SetOutputFiles(&Full);
    try {
        Coder->Process();
        FAIL() << "no error";
    } catch (const ELameError &E) {
        // The capital marks a failed chunk write and the small letter a failed flush write. Which
        // comes first depends on when the real encoder hands out its bytes, so both are accepted.
        EXPECT_TRUE(std::string(E.what()) == "Write Error" || std::string(E.what()) == "Write error") << E.what();
    }
}

}  // namespace
