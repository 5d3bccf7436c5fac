// brisola-cli with the real library: ReplayGain values against the R128 loudness of the source
// and of the decoded MP3, album values over a folder whatever the jobs, and disc images with
// CUE sheets split into gapless tracks that decode back to the image in place.
#include <FLAC/metadata.h>
#include <ebur128.h>
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cmath>
#include <map>
#include <random>

#include "Program.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"
#include "decode.h"

namespace {

namespace fs = std::filesystem;
namespace sf = source_files;
using Samples = std::vector<double>;  // interleaved stereo, full scale 1.0

// The sample positions written out below rest on this rate: 588 samples to a CUE frame is 44100 /
// 75, and 220500 is five seconds. Another rate needs other numbers there.
constexpr std::uint32_t Rate = 44100;

// Dbfs is the level of the sine's peak, not its RMS: -20 gives an amplitude of 0.1. Each channel
// then has a mean square of 0.005, and the two add up to 0.01, or -20 dB, which is where the -20
// LUFS of a 1 kHz tone comes from.
Samples Sine(double Hz, double Dbfs, double Seconds) {
    const double A = std::pow(10.0, Dbfs / 20.0);
    Samples X;
    // Seconds may be a fraction; the cast drops any part of a frame. Each frame adds the same
    // value twice, once per channel, so X holds two values per frame.
    for (std::size_t i = 0; i < static_cast<std::size_t>(Seconds * Rate); ++i)
        for (int c = 0; c < 2; ++c) X.push_back(A * std::sin(2 * M_PI * Hz * static_cast<double>(i) / Rate));
    return X;
}

// Pink noise by Paul Kellet's filter, each channel its own, about -20 dBFS RMS.
Samples Pink(double Seconds, unsigned Seed) {
    // A fixed seed repeats the noise from run to run, but the standard leaves the algorithm of
    // normal_distribution to the library. Expected gains for noise are therefore measured from the
    // signal and not written as constants.
    std::mt19937 Random(Seed);
    std::normal_distribution<double> White(0, 1);
    // The filter's memory, one row per channel, kept from frame to frame. Both channels draw from
    // the same generator in turn, so their noise differs.
    double B[2][7] = {};
    Samples X;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Seconds * Rate); ++i)
        for (int c = 0; c < 2; ++c) {
            double *b = B[c];
            const double W = White(Random);
            b[0] = 0.99886 * b[0] + W * 0.0555179;
            b[1] = 0.99332 * b[1] + W * 0.0750759;
            b[2] = 0.96900 * b[2] + W * 0.1538520;
            b[3] = 0.86650 * b[3] + W * 0.3104856;
            b[4] = 0.55000 * b[4] + W * 0.5329522;
            b[5] = -0.7616 * b[5] - W * 0.0168980;
            X.push_back(
                std::clamp((b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + W * 0.5362) * 0.011, -1.0, 1.0));
            // Set after the sum on purpose: the sum above must see the value left by this
            // channel's previous sample. Moved up, it would add the current W instead and change
            // the spectrum.
            b[6] = W * 0.115926;
        }
    return X;
}

// Clamping comes before the conversion because 1.0 scales to 32768, one more than 16 bits hold; it
// becomes 32767, while -1.0 becomes -32768 exactly.
std::vector<std::int16_t> Pcm16(const Samples &X) {
    std::vector<std::int16_t> V;
    for (double S : X)
        V.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(S * 32768, -32768.0, 32767.0))));
    return V;
}

// Writes the same 16-bit values that Pcm16 gives to Lufs, so an expected loudness is measured on
// the very samples in the file. The cast to unsigned keeps the bits of negative values.
std::vector<std::uint8_t> WaveOf(const Samples &X) {
    std::vector<std::uint8_t> Bytes;
    for (std::int16_t V : Pcm16(X)) wave_file::PutLe(Bytes, static_cast<std::uint16_t>(V), 2);
    return Wave(4, Bytes);
}

// Integrated loudness of the whole signal, with the gating of R128. V is interleaved, so the
// number of frames is its size divided by Channels.
double Lufs(const std::vector<std::int16_t> &V, int Channels, int At) {
    ebur128_state *S =
        ebur128_init(static_cast<unsigned>(Channels), static_cast<unsigned long>(At), EBUR128_MODE_I);
    // Without this a mono decode would read about 3 dB lower than the same sine in two channels,
    // and the mono case would miss its half decibel.
    if (Channels == 1) ebur128_set_channel(S, 0, EBUR128_DUAL_MONO);  // as it plays: from two speakers
    ebur128_add_frames_short(S, V.data(), V.size() / static_cast<std::size_t>(Channels));
    double L = 0;
    ebur128_loudness_global(S, &L);
    ebur128_destroy(&S);
    return L;
}

// The TXXX frames of an MP3 by description.
std::map<std::string, std::string> UserTexts(const std::string &Mp3) {
    TagLib::MPEG::File File(Mp3.c_str());
    // Keyed by description, so of two frames with the same description the later one stays. A file
    // without an ID3v2 tag gives an empty map, which the tests see as absent values.
    std::map<std::string, std::string> Out;
    if (!File.hasID3v2Tag()) return Out;
    for (const auto *Frame : File.ID3v2Tag()->frameList("TXXX"))
        if (const auto *U = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(Frame))
            Out[U->description().to8Bit(true)] =
                U->fieldList().size() > 1 ? U->fieldList()[1].to8Bit(true) : "";
    return Out;
}

// Reads the first frame of that Id, and returns a copy of its text because the frames belong to
// File and go with it.
std::string FrameText(const std::string &Mp3, const char *Id) {
    TagLib::MPEG::File File(Mp3.c_str());
    if (!File.hasID3v2Tag()) return "";
    const auto &Frames = File.ID3v2Tag()->frameListMap()[Id];
    return Frames.isEmpty() ? "" : Frames.front()->toString().to8Bit(true);
}

// "-6.52 dB" as a number, NaN when it is not that form.
double Gain(const std::string &Text) {
    // strtod stops at the first character that is not part of the number, so End must have moved
    // and must point at exactly " dB". "+9.99 dB" gives 9.99; "(none)" gives NaN, which fails any
    // EXPECT_NEAR it is put into.
    char *End = nullptr;
    const double V = std::strtod(Text.c_str(), &End);
    return End != Text.c_str() && std::string(End) == " dB" ? V : NAN;
}

// GoogleTest builds a new object of this class for each TEST_F, so each test starts with its own
// Dir and Status. Cases within one test share the folder, which is why several of them use folders
// of their own or remove their sheets.
class DiscLoudnessProgram : public ::testing::Test {
protected:
    // Waits for the program to end before returning, so its outputs and messages can be read at
    // once. Status is overwritten by each call and must be checked before the next.
    Program Run(const std::vector<std::string> &Args) {
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        Status = P.Wait();
        return P;
    }
    TempFolder Dir;
    // Neither of the statuses the tests expect, 0 and 1, so a check made before any Run fails.
    int Status = -1;
};

// The gain is checked from both sides: against the source within 0.1 dB, and against the MP3 as
// decoded within 0.5 dB. Gain is -18 minus the loudness, so a louder file gets a lower value.
TEST_F(DiscLoudnessProgram, TheTrackGainIsTheSourcesR128LoudnessAndTheDecodedMp3sWithinHalfADecibel) {
    const struct {
        const char *What, *Name;
        Samples Signal;
        double ExpectedGain;  // NaN: as libebur128 reads the source
        // NaN leaves the peak unchecked. For the sines it is their amplitude, 0.1.
        double ExpectedPeak;
        std::vector<std::string> Options;
    } Cases[] = {
        // A 1 kHz sine at -20 dBFS in both channels reads -20 LUFS: 2 dB to -18.
        {"1 kHz at -20 dBFS", "sine.wav", Sine(1000, -20, 10), 2.0, 0.1, {}},
        {"pink noise", "pink.wav", Pink(10, 1), NAN, NAN, {}},
        {"pink noise at 128 kbit/s VBR",
         "pink-vbr.wav",
         Pink(10, 2),
         NAN,
         NAN,
         {"--vbr", "--vbr-quality", "4"}},
        // Mixed down to one channel the same sine plays from both speakers as loud: the same gain.
        {"1 kHz at -20 dBFS made mono", "mono.wav", Sine(1000, -20, 10), 2.0, 0.1, {"--mode", "mono"}},
        {"1 kHz at -20 dBFS resampled to 32 kHz",
         "resampled.wav",
         Sine(1000, -20, 10),
         2.0,
         0.1,
         {"--sample-rate", "32000"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // The command line names no output, so the MP3 is looked for beside the source under the
        // same stem.
        const std::string In = Dir / C.Name, Out = Dir / (fs::path(C.Name).stem().string() + ".mp3");
        WriteFileBytes(In, WaveOf(C.Signal));
        std::vector<std::string> Args = C.Options;
        Args.insert(Args.end(), {"-q", "--replaygain", "track", In});
        const Program P = Run(Args);
        ASSERT_EQ(Status, 0) << P.Err();
        const auto Tags = UserTexts(Out);
        ASSERT_TRUE(Tags.count("REPLAYGAIN_TRACK_GAIN")) << "no gain";
        const double Stated = Gain(Tags.at("REPLAYGAIN_TRACK_GAIN"));
        ASSERT_FALSE(std::isnan(Stated)) << Tags.at("REPLAYGAIN_TRACK_GAIN");
        // Noise is measured here in its two channels at the source's rate.
        const double Expected =
            std::isnan(C.ExpectedGain) ? -18 - Lufs(Pcm16(C.Signal), 2, Rate) : C.ExpectedGain;
        EXPECT_NEAR(Stated, Expected, 0.1);
        const double Peak = std::stod(Tags.at("REPLAYGAIN_TRACK_PEAK"));
        if (!std::isnan(C.ExpectedPeak)) {
            // 0.0025 around 0.1 allows about 0.2 dB.
            EXPECT_NEAR(Peak, C.ExpectedPeak, 0.0025);
        }
        EXPECT_FALSE(Tags.count("REPLAYGAIN_ALBUM_GAIN"));

        const auto D = stream_test::Decode(ReadFileBytes(Out), true);
        ASSERT_TRUE(D.Clean()) << D.messages;
        // Measured with the decode's own channel count and rate, so the mono and 32 kHz files are
        // judged as they will play. The margin is wider than for the source because lossy coding
        // changes the signal a little.
        EXPECT_NEAR(-18 - Lufs(D.values, D.channels, D.rate), Stated, 0.5);
    }
}

TEST_F(DiscLoudnessProgram, TheSourcesOwnValuesAreCarriedOnlyWhileTheyStillDescribeWhatIsEncoded) {
    // Values that this signal cannot give: a 1 kHz sine at -20 dBFS measures 2.00 dB. The number
    // found in the MP3 therefore tells a carried value from a measured one.
    const sf::Comments Old = {{"REPLAYGAIN_TRACK_GAIN", "+9.99 dB"},
                              {"REPLAYGAIN_TRACK_PEAK", "0.123456"},
                              {"REPLAYGAIN_ALBUM_GAIN", "+8.88 dB"},
                              {"REPLAYGAIN_ALBUM_PEAK", "0.234567"}};
    const std::string In = Dir / "tagged.flac", Out = Dir / "tagged.mp3";
    const Samples Stereo = Sine(1000, -20, 3);
    Samples Mono;
    // Every second value, starting with the first, is the left channel.
    for (std::size_t i = 0; i < Stereo.size(); i += 2) Mono.push_back(Stereo[i]);
    const struct {
        const char *What;
        int Channels;
        std::vector<std::string> Options;
        // A carried gain is expected as the source states it; 2.00 dB is what a new measurement
        // gives. With track values measured again, the old album values must not stay beside them.
        const char *TrackGain, *AlbumGain;  // null: absent
    } Cases[] = {
        {"carried as they are", 2, {}, "+9.99 dB", "+8.88 dB"},
        {"measured again: the old ones all go", 2, {"--replaygain", "track"}, "2.00 dB", nullptr},
        {"mixed down to mono: not what they measured", 2, {"--mode", "mono"}, nullptr, nullptr},
        {"kept in two channels with another mode", 2, {"--mode", "stereo"}, "+9.99 dB", "+8.88 dB"},
        {"mono carried as mono", 1, {}, "+9.99 dB", "+8.88 dB"},
        {"mono doubled into two channels: not what they measured", 1, {"--mode", "joint"}, nullptr, nullptr},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        sf::WriteFlac(In, C.Channels == 2 ? Stereo : Mono, C.Channels, Rate, 16, false, Old);
        std::vector<std::string> Args = C.Options;
        // Each case writes the same tagged.mp3, so -f is needed from the second one on to replace
        // the output of the case before.
        Args.insert(Args.end(), {"-q", "-f", In});
        const Program P = Run(Args);
        ASSERT_EQ(Status, 0) << P.Err();
        const auto Tags = UserTexts(Out);
        for (const auto &[Name, Want] : {std::pair{"REPLAYGAIN_TRACK_GAIN", C.TrackGain},
                                         std::pair{"REPLAYGAIN_ALBUM_GAIN", C.AlbumGain}}) {
            // A tag that is missing though wanted turns into "(none)" and so into NaN, which fails
            // the comparison. In the other branch Tags.at runs only when the check has failed, and
            // then the tag is there, so it cannot throw.
            if (Want)
                EXPECT_NEAR(Gain(Tags.count(Name) ? Tags.at(Name) : "(none)"), Gain(Want), 0.05) << Name;
            else
                EXPECT_FALSE(Tags.count(Name)) << Name << " = " << Tags.at(Name);
        }
    }
}

TEST_F(DiscLoudnessProgram, AlbumValuesCoverTheFilesOfOneFolderWhateverTheJobs) {
    fs::create_directories(Dir.Path() / "a");
    fs::create_directories(Dir.Path() / "b");
    const std::vector<std::pair<std::string, Samples>> Album = {
        {"a/1.wav", Sine(1000, -20, 6)}, {"a/2.wav", Pink(8, 3)}, {"a/3.wav", Sine(500, -30, 5)}};
    std::vector<std::string> Files;
    // The album's three signals end to end. Album loudness is measured over all of the audio
    // together; it is not the mean of the track gains, so the expected value needs the joined
    // samples.
    Samples Whole;
    for (const auto &[Name, X] : Album) {
        WriteFileBytes(Dir / Name, WaveOf(X));
        Files.push_back(Dir / Name);
        Whole.insert(Whole.end(), X.begin(), X.end());
    }
    // At -10 dBFS this file is far louder than those in folder a. If it were counted with them,
    // their album gain would move well past the 0.1 dB allowed.
    WriteFileBytes(Dir / "b/alone.wav", WaveOf(Sine(1000, -10, 4)));
    Files.push_back(Dir / "b/alone.wav");
    const double AlbumGain = -18 - Lufs(Pcm16(Whole), 2, Rate);

    // The tags of the run with one job, kept to be compared as text with those of the run with
    // three: even a last digit that depends on the order of finishing would fail.
    std::map<std::string, std::map<std::string, std::string>> First;
    for (const char *Jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + Jobs);
        std::vector<std::string> Args = {"-q", "-f", "-j", Jobs, "--replaygain", "album"};
        Args.insert(Args.end(), Files.begin(), Files.end());
        const Program P = Run(Args);
        ASSERT_EQ(Status, 0) << P.Err();
        std::map<std::string, std::map<std::string, std::string>> Tags;
        for (const std::string &F : Files)
            Tags[F] = UserTexts(fs::path(F).replace_extension(".mp3").string());
        for (std::size_t i = 0; i < Album.size(); ++i) {
            const auto &T = Tags[Files[i]];
            ASSERT_TRUE(T.count("REPLAYGAIN_ALBUM_GAIN")) << Files[i];
            EXPECT_NEAR(Gain(T.at("REPLAYGAIN_ALBUM_GAIN")), AlbumGain, 0.1) << Files[i];
            // Exact text, not a tolerance: the files of one album must carry the same value.
            EXPECT_EQ(T.at("REPLAYGAIN_ALBUM_GAIN"), Tags[Files[0]].at("REPLAYGAIN_ALBUM_GAIN"));
            // The noise, second in Album, has the highest peak; the sines reach just 0.1 and about
            // 0.03. The index 1 depends on that order, so a change of the signals may need another
            // one.
            EXPECT_EQ(T.at("REPLAYGAIN_ALBUM_PEAK"),
                      Tags[Files[1]].at("REPLAYGAIN_TRACK_PEAK"));  // the loudest peak
            EXPECT_TRUE(T.count("REPLAYGAIN_TRACK_GAIN"));
        }
        // A folder of its own is an album of one.
        const auto &Alone = Tags[Files.back()];
        // Plain equality also fails when either text is not in the form of a gain, because NaN is
        // not equal to itself.
        EXPECT_EQ(Gain(Alone.at("REPLAYGAIN_ALBUM_GAIN")), Gain(Alone.at("REPLAYGAIN_TRACK_GAIN")));
        if (First.empty())
            First = Tags;
        else
            EXPECT_EQ(Tags, First) << "other values with other jobs";
        for (const std::string &F : Files) {
            const auto D =
                stream_test::Decode(ReadFileBytes(fs::path(F).replace_extension(".mp3").string()), true);
            EXPECT_TRUE(D.Clean()) << F << D.messages;
        }
    }
    // Runs after both rounds and looks through the subfolders too: no .part file may be left
    // beside the finished MP3s.
    EXPECT_TRUE(std::none_of(fs::recursive_directory_iterator(Dir.Path()), fs::recursive_directory_iterator(),
                             [](const auto &E) { return E.path().extension() == ".part"; }));
}

// No loudness to measure: a silent file gets no values; a short or very quiet one its true
// peak and no gain, each with a warning that says why.
TEST_F(DiscLoudnessProgram, AFileWithoutLoudnessToMeasureSaysWhyAndKeepsItsTruePeak) {
    const struct {
        const char *Name;
        // 0.3 seconds is under the 0.4 seconds of one measuring block, and a sine at -80 dBFS lies
        // under the gate at -70. The zero signal has 2 * Rate values, which is one second of two
        // channels.
        Samples Signal;
        const char *Says;
        bool Peak;
    } Cases[] = {
        {"short.wav", Sine(1000, -20, 0.3), "no loudness measured (shorter than 0.4 s", true},
        {"quiet.wav", Sine(1000, -80, 2), "no loudness measured (shorter than 0.4 s, or quieter than -70",
         true},
        {"zero.wav", Samples(2 * Rate, 0.0), "silent; no ReplayGain values written", false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFileBytes(Dir / C.Name, WaveOf(C.Signal));
        // Run without -q, as in the other tests that look for a warning.
        const Program P = Run({"--replaygain", "track", Dir / C.Name});
        // A file that cannot be measured is still converted, and the run counts as a success.
        ASSERT_EQ(Status, 0) << P.Err();
        EXPECT_NE(P.Err().find(C.Says), std::string::npos) << P.Err();
        const auto Tags = UserTexts((fs::path(Dir / C.Name).replace_extension(".mp3")).string());
        EXPECT_FALSE(Tags.count("REPLAYGAIN_TRACK_GAIN"));
        EXPECT_EQ(Tags.count("REPLAYGAIN_TRACK_PEAK") > 0, C.Peak);
        // The quiet sine has an amplitude of 0.0001, so a peak written with three decimals would
        // read as 0 and fail here.
        if (C.Peak) EXPECT_GT(std::stod(Tags.at("REPLAYGAIN_TRACK_PEAK")), 0);
    }
}

// A three-track image: each track gapless, decoded exactly to its length and in place.
struct Image {
    Samples Signal;
    // In ascending order and counted per channel. Signal is interleaved, so a track that starts at
    // s begins at Signal[2 * s].
    std::vector<std::uint64_t> Starts;  // INDEX 01 of each track, in samples
    std::uint64_t Frames() const { return Signal.size() / 2; }
};

Image ThreeTracks() {
    Image I;
    // A sweep: any shift of a track against the image shows in the difference.
    const std::size_t Frames = Rate * 3 + 12345;
    // The phase is summed step by step, so the frequency can climb from 300 Hz to 2800 Hz without
    // a jump in the wave.
    double Phase = 0;
    for (std::size_t i = 0; i < Frames; ++i) {
        Phase += 2 * M_PI * (300 + 2500 * static_cast<double>(i) / Frames) / Rate;
        I.Signal.push_back(0.4 * std::sin(Phase));
        // Another level and a slightly faster phase than the left channel, so the two cannot be
        // taken for each other.
        I.Signal.push_back(0.3 * std::cos(Phase * 1.01));
    }
    // With the image's 144645 frames this gives tracks of 49980, 67620 and 27045 samples. None is
    // a whole number of MP3 frames of 1152, so the lengths only come out right when delay and
    // padding are taken off. SheetText writes the same starts as times; change both together.
    I.Starts = {0, 44100 + 10 * 588, 88200 + 50 * 588};  // 00:00:00, 00:01:10, 00:02:50
    return I;
}

// The third track has a gap of ten CUE frames, 5880 samples, from 00:02:40; it belongs to the end
// of the second track, which therefore ends at 00:02:50. Only the second track has its own
// performer, so the others show what is taken from the disc. FileName need not be the image's real
// name.
std::string SheetText(const std::string &FileName, const std::string &SecondTitle) {
    return "REM DATE 1987\nPERFORMER \"Disc Artist\"\nTITLE \"Disc Title\"\nFILE \"" + FileName +
           "\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    TITLE \"" +
           SecondTitle +
           "\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:01:10\n"
           "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 00 00:02:40\n    INDEX 01 00:02:50\n";
}

// A CUESHEET block of those starts, lead-out at the end.
void AddCueSheetBlock(const std::string &Flac, const Image &I) {
    // A failed ASSERT leaves this function but not the test that called it; the failure is still
    // recorded.
    FLAC__Metadata_Chain *Chain = FLAC__metadata_chain_new();
    ASSERT_TRUE(FLAC__metadata_chain_read(Chain, Flac.c_str()));
    FLAC__StreamMetadata *Cue = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    // One turn more than there are tracks: the last adds the lead-out, whose offset is the image's
    // end. The last real track has no other mark of where it stops.
    for (unsigned t = 0; t <= I.Starts.size(); ++t) {
        ASSERT_TRUE(FLAC__metadata_object_cuesheet_insert_blank_track(Cue, t));
        auto &Track = Cue->data.cue_sheet.tracks[t];
        const bool LeadOut = t == I.Starts.size();
        Track.number = static_cast<FLAC__byte>(LeadOut ? 170 : t + 1);
        Track.offset = LeadOut ? I.Frames() : I.Starts[t];
        if (LeadOut) continue;
        ASSERT_TRUE(FLAC__metadata_object_cuesheet_track_insert_blank_index(Cue, t, 0));
        // Index offsets count from the start of the track, so the blank index's 0 is already right
        // and only its number has to be set to make it INDEX 01.
        Cue->data.cue_sheet.tracks[t].indices[0].number = 1;
    }
    FLAC__Metadata_Iterator *It = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init(It, Chain);
    // The iterator stands at STREAMINFO, which has to stay the first block of a FLAC file, so the
    // sheet goes in behind it. From here on the chain owns Cue and frees it, which is why it is
    // not deleted below.
    ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(It, Cue));
    // The first flag lets the new block use up existing padding; the second leaves the file's old
    // times and owner unkept.
    ASSERT_TRUE(FLAC__metadata_chain_write(Chain, true, false));
    FLAC__metadata_iterator_delete(It);
    FLAC__metadata_chain_delete(Chain);
}

// Each track decoded (its Info frame's delay and padding taken off) is exactly its part of the
// image, in place: the difference there is far below the difference a sample's shift makes.
void ExpectTracksGiveBackTheImage(const Image &I, const std::vector<std::string> &Tracks) {
    // Comes first because the loop uses the same index for Tracks and for I.Starts.
    ASSERT_EQ(Tracks.size(), I.Starts.size());
    std::uint64_t Decoded = 0;
    for (std::size_t t = 0; t < Tracks.size(); ++t) {
        SCOPED_TRACE(Tracks[t]);
        const auto D = stream_test::Decode(ReadFileBytes(Tracks[t]), true);
        ASSERT_TRUE(D.Clean()) << D.messages;
        ASSERT_EQ(D.channels, 2);
        const std::uint64_t Begin = I.Starts[t], End = t + 1 < I.Starts.size() ? I.Starts[t + 1] : I.Frames();
        ASSERT_EQ(D.Frames(), End - Begin) << "not the track's length";
        Decoded += D.Frames();
        // The sum of squared differences between the decoded track and the image, with the track
        // moved by Shift frames against its proper place.
        auto Error = [&](long Shift) {
            double Sum = 0;
            // 1200 frames at each end are left out. That keeps At inside the image when the first
            // track is moved back or the last one forward, and keeps the sound right at the cuts
            // out of the sum. Adding on the left side also avoids an unsigned subtraction that
            // would wrap on a short track.
            for (std::size_t i = 1200; i + 1200 < D.Frames(); ++i) {
                const long At = static_cast<long>(Begin + i) + Shift;
                for (int c = 0; c < 2; ++c) {
                    // Decoded values are on the 16-bit scale, so they are divided by 32768 to
                    // match Signal's full scale of 1.0.
                    const double E = D.values[2 * i + static_cast<std::size_t>(c)] / 32768.0 -
                                     I.Signal[2 * static_cast<std::size_t>(At) + static_cast<std::size_t>(c)];
                    Sum += E * E;
                }
            }
            return Sum;
        };
        const double InPlace = Error(0);
        // A ratio and not a fixed limit, so the coding noise itself may be of any size as long as
        // a shift of even one sample is ten times worse.
        for (const long Shift : {-2L, -1L, 1L, 2L})
            EXPECT_LT(InPlace * 10, Error(Shift)) << "shifted by " << Shift;
    }
    // 49980 + 67620 + 27045 = 144645: nothing is lost or given twice at the cuts.
    EXPECT_EQ(Decoded, I.Frames());
}

TEST_F(DiscLoudnessProgram, AnImageWithItsSheetBecomesGaplessTracksThatDecodeBackToIt) {
    const Image I = ThreeTracks();
    // "Песня" in Windows-1251.
    const std::string Cp1251Title = "\xCF\xE5\xF1\xED\xFF";
    const struct {
        const char *What, *Image;
        std::function<void(const std::string &)> Write;  // the image and what holds its sheet
        const char *Second;                              // the second track's title as written
        bool Titled;                                     // the sheet has titles and performers
    } Cases[] = {
        {"WAVE with a UTF-8 sheet", "disc.wav",
         [&](const std::string &P) {
             WriteFileBytes(P, WaveOf(I.Signal));
             // The stream is a temporary and closes at the end of the statement, so the sheet is
             // completely on disk before the program starts. The later tests rely on the same.
             std::ofstream(Dir / "disc.cue") << SheetText("disc.wav", "Песня");
         },
         "Песня", true},
        {"FLAC with a CP1251 sheet that names the WAVE it came from", "image.flac",
         [&](const std::string &P) {
             // The image's own album has to give way to the sheet's title, which is checked on the
             // third track.
             sf::WriteFlac(P, I.Signal, 2, Rate, 16, false,
                           {{"ALBUM", "Image's own album"}, {"TITLE", "Image"}});
             std::ofstream(Dir / "image.cue") << SheetText("image.wav", Cp1251Title);
         },
         "Песня", true},
        {"FLAC with a CUESHEET comment", "comment.flac",
         [&](const std::string &P) {
             sf::WriteFlac(P, I.Signal, 2, Rate, 16, false,
                           {{"CUESHEET", SheetText("comment.flac", "Песня")}});
         },
         "Песня", true},
        {"FLAC with a sheet without titles, the image titled", "untitled.flac",
         [&](const std::string &P) {
             // The title of the whole image must not become a track's title: without titles in the
             // sheet the tracks are called "Track 01" and so on.
             sf::WriteFlac(P, I.Signal, 2, Rate, 16, false,
                           {{"ALBUM", "Block Album"}, {"TITLE", "Whole Disc"}});
             std::ofstream(Dir / "untitled.cue")
                 << "FILE \"untitled.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    INDEX 01 00:01:10\n  TRACK 03 AUDIO\n    INDEX 01 00:02:50\n";
         },
         "Track 02", false},
        {"FLAC with a CUESHEET block", "block.flac",
         [&](const std::string &P) {
             sf::WriteFlac(P, I.Signal, 2, Rate, 16, false, {{"ALBUM", "Block Album"}});
             AddCueSheetBlock(P, I);
         },
         "Track 02", false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // Named after the image, so each case counts the files of a folder of its own. The test
        // does not create it; the program has to.
        const fs::path Out = Dir.Path() / fs::path(C.Image).stem();
        const std::string In = Dir / C.Image;
        C.Write(In);
        const Program P = Run({"-q", "--output-dir", Out.string(), In});
        ASSERT_EQ(Status, 0) << P.Err();
        const std::vector<std::string> Tracks = {
            (Out / (C.Titled ? "01 First.mp3" : "01 Track 01.mp3")).string(),
            (Out / ("02 " + std::string(C.Second) + ".mp3")).string(),
            (Out / (C.Titled ? "03 Third.mp3" : "03 Track 03.mp3")).string()};
        for (const std::string &T : Tracks) ASSERT_TRUE(fs::exists(T)) << T;
        // Three and no more: the image must not be converted whole beside its tracks.
        EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 3);
        ExpectTracksGiveBackTheImage(I, Tracks);
        EXPECT_EQ(FrameText(Tracks[0], "TIT2"), C.Titled ? "First" : "Track 01");

        EXPECT_EQ(FrameText(Tracks[1], "TIT2"), C.Second);
        EXPECT_EQ(FrameText(Tracks[1], "TRCK"), "2/3");
        if (C.Titled) {
            EXPECT_EQ(FrameText(Tracks[1], "TPE1"), "Guest");
            EXPECT_EQ(FrameText(Tracks[0], "TPE1"), "Disc Artist");
            EXPECT_EQ(FrameText(Tracks[0], "TPE2"), "Disc Artist");
            EXPECT_EQ(FrameText(Tracks[2], "TALB"), "Disc Title");  // the sheet's over the image's own
            EXPECT_EQ(FrameText(Tracks[2], "TDRC"), "1987");
        } else {
            EXPECT_EQ(FrameText(Tracks[2], "TALB"), "Block Album");  // the image's own
        }
        // The images lie in one folder, so a sheet left here could be found for the next one.
        // Removing a file that does not exist is no error, so the list can name all three in each
        // case.
        for (const char *Sheet : {"disc.cue", "image.cue", "untitled.cue"}) fs::remove(Dir.Path() / Sheet);
    }
}

TEST_F(DiscLoudnessProgram, NoCueConvertsTheImageWholeAndOneOutputCannotHoldTracks) {
    const Image I = ThreeTracks();
    WriteFileBytes(Dir / "disc.wav", WaveOf(I.Signal));
    std::ofstream(Dir / "disc.cue") << SheetText("disc.wav", "Second");
    const struct {
        const char *What;
        std::vector<std::string> Args;
        int Status;
        // A null Output means that the run is refused and there is nothing to decode.
        const char *Output, *Says;
    } Cases[] = {
        {"--no-cue", {"--no-cue", "disc.wav"}, 0, "disc.mp3", ""},
        {"-o",
         {"-o", "one.mp3", "disc.wav"},
         1,
         nullptr,
         "-o names one output: use --output-dir, or --no-cue"},
        {"-o with --no-cue", {"--no-cue", "-o", "one.mp3", "disc.wav"}, 0, "one.mp3", ""},
        {"the sheet with --no-cue",
         {"--no-cue", "disc.cue"},
         1,
         nullptr,
         "is a CUE sheet; with --no-cue give the image itself"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        std::vector<std::string> Args = {"-q", "-f"};
        // An argument with a dot is a file name and gets the folder in front; the options used
        // here have none.
        for (const std::string &A : C.Args) Args.push_back(A.find(".") != std::string::npos ? Dir / A : A);
        const Program P = Run(Args);
        EXPECT_EQ(Status, C.Status) << P.Err();
        EXPECT_NE(P.Err().find(C.Says), std::string::npos) << P.Err();
        if (C.Output) {
            const auto D = stream_test::Decode(ReadFileBytes(Dir / C.Output), true);
            // The full 144645 frames show that the image was converted as one piece; a single
            // track would be shorter.
            EXPECT_EQ(D.Frames(), I.Frames());
        }
        // Holds for the refused runs too: no track may be written before the refusal.
        EXPECT_FALSE(fs::exists(Dir / "01 First.mp3"));
    }
}

TEST_F(DiscLoudnessProgram, ASheetGivenAsAnInputConvertsTheImageItNames) {
    const Image I = ThreeTracks();
    // The stem is "disc.flac", so a sheet that names "disc.flac.flac" still leads here: same stem,
    // other extension.
    WriteFileBytes(Dir / "disc.flac.wav", WaveOf(I.Signal));
    fs::create_directories(Dir.Path() / "sheets");
    const struct {
        const char *What, *Sheet, *Names;
        int Status;
        const char *Says;
    } Cases[] = {
        // The sheet by another name than the image's, and the image given too: done once.
        {"the sheet and its image", "other.cue", "disc.flac.wav", 0, ""},
        {"a sheet of another extension's image", "named-flac.cue", "disc.flac.flac", 0, ""},
        {"a sheet whose image is not there", "missing.cue", "gone.wav", 1,
         "names \"gone.wav\", which is not in its folder"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // An output folder per sheet, so the count of three files below concerns one run.
        const std::string Sheet = Dir / C.Sheet, Out = Dir / (std::string(C.Sheet) + ".out");
        std::ofstream(Sheet) << SheetText(C.Names, "Second");
        std::vector<std::string> Args = {"-q", "--output-dir", Out, Sheet};
        // Gives the program the image as well as the sheet that names it. The count below then
        // shows that it was neither cut twice nor also converted whole.
        if (C.Status == 0 && std::string(C.Names) == "disc.flac.wav") Args.push_back(Dir / "disc.flac.wav");
        const Program P = Run(Args);
        EXPECT_EQ(Status, C.Status) << P.Err();
        EXPECT_NE(P.Err().find(C.Says), std::string::npos) << P.Err();
        if (C.Status == 0) {
            const std::vector<std::string> Tracks = {Out + "/01 First.mp3", Out + "/02 Second.mp3",
                                                     Out + "/03 Third.mp3"};
            ExpectTracksGiveBackTheImage(I, Tracks);
            EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 3);
        }
        // Takes the sheet away so that the next case has only its own beside the image.
        fs::remove(Sheet);
    }
}

TEST_F(DiscLoudnessProgram, AnImagesSheetThatCannotBeUsedRefusesTheImageSayingWhy) {
    // Two seconds, 88200 samples, while the second sheet starts a track at 5 * 44100 = 220500.
    WriteFileBytes(Dir / "disc.wav", WaveOf(Sine(440, -10, 2)));
    const struct {
        const char *What, *Sheet, *Says;
    } Cases[] = {
        {"not a sheet", "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK garbage\n",
         "the CUE sheet "
         "{dir}/disc.cue cannot be read (9: syntax error); use --no-cue"},
        {"a track past the end",
         "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 "
         "00:05:00\n",
         "track 2 starts at sample 220500, past the image's end at 88200"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // Opening the stream empties the file, so the second case replaces the sheet of the first.
        std::ofstream(Dir / "disc.cue") << C.Sheet;
        const Program P = Run({"-q", Dir / "disc.wav"});
        EXPECT_EQ(Status, 1);
        std::string Says = C.Says;
        // The folder's path is known only at run time, so the expected text holds a mark of five
        // characters that is replaced here.
        if (const auto At = Says.find("{dir}"); At != std::string::npos)
            Says.replace(At, 5, Dir.Path().string());
        EXPECT_NE(P.Err().find(Says), std::string::npos) << P.Err();
        // The parser's own complaints are in the reason, not on the terminal.
        EXPECT_EQ(P.Err().find("bad character"), std::string::npos) << P.Err();
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 4)
            << "an output made";
    }
}

// Several sheets beside an image: the one of its own name is taken quietly; else the one taken
// is named in a warning.
TEST_F(DiscLoudnessProgram, ASheetTakenAmongSeveralNotOfTheImagesNameIsNamed) {
    const Image I = ThreeTracks();
    const struct {
        const char *What;
        // In the first case the sheet expected is written second but comes first by bytes, since a
        // space sorts before a dot. The order in which the files are made is thus not what
        // decides.
        std::vector<std::string> Sheets;
        const char *Taken;  // null: no warning
    } Cases[] = {
        {"two of other names",
         {"Artist - Album.cue", "Artist - Album (1251).cue"},
         "Artist - Album (1251).cue"},
        {"one of the image's name", {"disc.cue", "another.cue"}, nullptr},
    };
    // Numbers the folders, so the sheets of one case are not beside the image of the next.
    int Case = 0;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const fs::path Folder = Dir.Path() / ("case" + std::to_string(Case++));
        fs::create_directories(Folder);
        WriteFileBytes((Folder / "disc.wav").string(), WaveOf(I.Signal));
        for (const std::string &S : C.Sheets) std::ofstream(Folder / S) << SheetText("disc.wav", "Second");
        const Program P = Run({"--output-dir", (Folder / "out").string(), (Folder / "disc.wav").string()});
        ASSERT_EQ(Status, 0) << P.Err();
        // The warning has to name the image, the sheet taken and how many there were. With a sheet
        // of the image's own name there must be no warning of any kind.
        if (C.Taken)
            EXPECT_NE(P.Err().find("warning: " + (Folder / "disc.wav").string() + ": cut by " +
                                   (Folder / C.Taken).string() + ", one of 2 CUE sheets"),
                      std::string::npos)
                << P.Err();
        else
            EXPECT_EQ(P.Err().find("warning"), std::string::npos) << P.Err();
    }
}

TEST_F(DiscLoudnessProgram, TracksOfAnImageFormOneAlbum) {
    const Image I = ThreeTracks();
    WriteFileBytes(Dir / "disc.wav", WaveOf(I.Signal));
    std::ofstream(Dir / "disc.cue") << SheetText("disc.wav", "Second");
    const Program P = Run({"-q", "-j", "2", "--replaygain", "album", Dir / "disc.wav"});
    ASSERT_EQ(Status, 0) << P.Err();
    // The tracks together are the image, so their common album gain must be that of the whole
    // signal, even with two jobs working on the three tracks.
    const double Whole = -18 - Lufs(Pcm16(I.Signal), 2, Rate);
    for (const char *Name : {"01 First.mp3", "02 Second.mp3", "03 Third.mp3"}) {
        const auto Tags = UserTexts(Dir / Name);
        ASSERT_TRUE(Tags.count("REPLAYGAIN_ALBUM_GAIN")) << Name;
        EXPECT_NEAR(Gain(Tags.at("REPLAYGAIN_ALBUM_GAIN")), Whole, 0.1) << Name;
    }
}

// An album lacking a file (refused before the run began: its output exists, it is cut short)
// gets no album values, which would describe another album, and a warning names what it lacks.
TEST_F(DiscLoudnessProgram, AnAlbumLackingAFileGetsNoAlbumValuesAndAWarningNamingIt) {
    const Image I = ThreeTracks();
    std::vector<std::uint8_t> Short = WaveOf(Sine(1000, -20, 2));
    Short.resize(Short.size() / 2);  // its header states twice what is there
    const struct {
        const char *Name;
        std::vector<std::string> Inputs, Made;  // Made: what converts
        const char *Lacking, *Existing;         // the file refused; an output there before
        bool CutShort;
    } Cases[] = {
        {"an output exists", {"1.wav", "2.wav", "3.wav"}, {"1.mp3", "3.mp3"}, "2.wav", "2.mp3", false},
        {"a file cut short", {"1.wav", "2.wav", "3.wav"}, {"1.mp3", "3.mp3"}, "2.wav", nullptr, true},
        {"a track's output exists",
         {"disc.wav"},
         {"01 First.mp3", "03 Third.mp3"},
         "disc.wav track 2",
         "02 Second.mp3",
         false},
    };
    int Case = 0;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Folder = Dir / ("case" + std::to_string(Case++));
        // Joins the whole text as one name, so "disc.wav track 2" becomes the image's path
        // followed by the track, just as the warning writes it.
        const auto At = [&](const std::string &Name) { return (fs::path(Folder) / Name).string(); };
        fs::create_directories(Folder);
        // The same files are laid out in each case, but only those in Inputs are given to the
        // program. The others just lie in the folder and are not part of the album.
        WriteFileBytes(At("1.wav"), WaveOf(Sine(1000, -20, 3)));
        WriteFileBytes(At("2.wav"), C.CutShort ? Short : WaveOf(Sine(1000, -6, 3)));
        WriteFileBytes(At("3.wav"), WaveOf(Sine(500, -30, 3)));
        WriteFileBytes(At("disc.wav"), WaveOf(I.Signal));
        std::ofstream(At("disc.cue")) << SheetText("disc.wav", "Second");
        // Stands in the way of one output. The run below has no -f, so this file is refused and
        // the others go on.
        if (C.Existing) WriteFileBytes(At(C.Existing), {'o', 'l', 'd'});
        std::vector<std::string> Args = {"--replaygain", "album"};
        for (const std::string &In : C.Inputs) Args.push_back(At(In));
        const Program P = Run(Args);
        // One refused file makes the whole run end with 1, though the files in Made are converted.
        EXPECT_EQ(Status, 1) << P.Err();
        EXPECT_NE(P.Err().find("warning: no album ReplayGain values in " + Folder + ": " + At(C.Lacking) +
                               " was not converted"),
                  std::string::npos)
            << P.Err();
        for (const std::string &Made : C.Made) {
            const auto Tags = UserTexts(At(Made));
            // The track values stay, since they describe one file alone and do not depend on what
            // the album lacks.
            EXPECT_TRUE(Tags.count("REPLAYGAIN_TRACK_GAIN")) << Made;
            EXPECT_FALSE(Tags.count("REPLAYGAIN_ALBUM_GAIN")) << Made;
        }
    }
}

}  // namespace
