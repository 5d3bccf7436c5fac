// CUE sheets: where each track is cut, what it is called, and the sheets that are refused.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CueSheet.h"

namespace {

// 2646000 frames, one minute at 44.1 kHz, so an INDEX of 01:00:00 falls exactly on the image's
// end. The 48 kHz case uses the same count, where it lasts 55.125 seconds.
constexpr std::uint64_t ImageFrames = 44100 * 60;

// The disc's own lines stand before the first TRACK, so they apply to the whole disc; a case then
// gives just its track lines.
std::string Sheet(const std::string &Tracks) {
    return "PERFORMER \"The Band\"\nTITLE \"The Album\"\nREM DATE 2001\nFILE \"disc.flac\" WAVE\n" + Tracks;
}

// CUE times are minutes, seconds and frames, 75 frames to the second. One frame is therefore Rate
// / 75 samples: 588 at 44100 and 640 at 48000. 00:20:37 is 20 * 44100 + 37 * 588 = 903756.
TEST(CueSheet, TracksAreCutAtIndex01WithTheirGapsAtTheEndOfTheTrackBefore) {
    const struct {
        const char *What;
        std::string Text;
        std::uint32_t Rate;
        // The cuts of a case leave no hole: each begins where the one before ends, and the last
        // runs to ImageFrames.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> Cuts;  // first frame, frames
    } Cases[] = {
        {"three tracks",
         Sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:10:00\n"
               "TRACK 03 AUDIO\nINDEX 01 00:20:37\n"),
         44100,
         {{0, 441000}, {441000, 441000 + 37 * 588}, {882000 + 37 * 588, ImageFrames - 882000 - 37 * 588}}},
        {"a gap (INDEX 00) stays with the track before",
         Sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:08:00\nINDEX 01 00:10:00\n"),
         44100,
         {{0, 441000}, {441000, ImageFrames - 441000}}},
        {"what lies before the first INDEX 01 is the first track's",
         Sheet("TRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\nTRACK 02 AUDIO\nINDEX 01 00:30:00\n"),
         44100,
         {{0, 30 * 44100}, {30 * 44100, ImageFrames - 30 * 44100}}},
        {"frames of 640 samples at 48 kHz",
         Sheet("TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:01\n"),
         48000,
         {{0, 48000 + 640}, {48000 + 640, ImageFrames - 48000 - 640}}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const CueSheet S = ParseCueSheet(C.Text, "disc.cue", C.Rate, ImageFrames);
        // Must stop the test when it fails, since the loop below indexes S.Tracks by the size of
        // Cuts.
        ASSERT_EQ(S.Tracks.size(), C.Cuts.size());
        for (std::size_t i = 0; i < C.Cuts.size(); ++i) {
            EXPECT_EQ(S.Tracks[i].First, C.Cuts[i].first) << i;
            EXPECT_EQ(S.Tracks[i].Frames, C.Cuts[i].second) << i;
            EXPECT_EQ(S.Tracks[i].Number, i + 1);
            EXPECT_EQ(S.Tracks[i].Total, C.Cuts.size());
        }
    }
}

// The first track has no PERFORMER and takes the disc's; the second keeps "Guest", while its
// AlbumArtist stays the disc's.
TEST(CueSheet, TracksTakeTheSheetsTextsAndTheDiscsPerformerWhenTheyHaveNone) {
    const CueSheet S =
        ParseCueSheet(Sheet("TRACK 01 AUDIO\nTITLE \"First\"\nINDEX 01 00:00:00\n"
                            "TRACK 02 AUDIO\nTITLE \"Second\"\nPERFORMER \"Guest\"\nINDEX 01 00:05:00\n"),
                      "disc.cue", 44100, ImageFrames);
    ASSERT_EQ(S.Tracks.size(), 2u);
    EXPECT_EQ(S.Tracks[0].Title, "First");
    EXPECT_EQ(S.Tracks[0].Performer, "The Band");
    EXPECT_EQ(S.Tracks[1].Performer, "Guest");
    for (const CueTrack &T : S.Tracks) {
        EXPECT_EQ(T.Album, "The Album");
        EXPECT_EQ(T.AlbumArtist, "The Band");
        EXPECT_EQ(T.Date, "2001");
    }
}

TEST(CueSheet, ASheetThatDoesNotFitTheImageIsRefused) {
    const struct {
        // Says is a part of the exception's message, not the whole of it.
        const char *What, *Tracks, *Says;
    } Cases[] = {
        {"out of order",
         "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:20:00\nTRACK 03 AUDIO\nINDEX 01 "
         "00:10:00\n",
         "track 3 does not start after track 2"},
        {"two tracks at one place", "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
         "track 2 does not start after track 1"},
        {"past the image's end", "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 01:00:00\n",
         "track 2 starts at sample 2646000, past the image's end at 2646000"},
        {"no INDEX 01", "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:10:00\n",
         "track 2 has no INDEX 01"},
        {"no tracks at all", "", "cannot be read"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        try {
            ParseCueSheet(Sheet(C.Tracks), "disc.cue", 44100, ImageFrames);
            // Reached when nothing was thrown. It records a failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error &E) {
            // A start equal to the end is refused too: 01:00:00 is 60 * 44100 = 2646000, which
            // leaves the track no samples.
            EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
            EXPECT_NE(std::string(E.what()).find("disc.cue"), std::string::npos) << E.what();
        }
    }
}

TEST(CueText, Utf8StaysUtf16IsConvertedAndAnythingElseIsReadAsCp1251) {
    const struct {
        const char *What;
        // The UTF-16 cases build Bytes with an explicit length, because a plain literal would end
        // at its first zero byte. The surrogates D83D DE35 are U+1F635, four bytes in UTF-8; a
        // lone surrogate and a lone last byte each become U+FFFD, the bytes EF BF BD.
        std::string Bytes, Text;
    } Cases[] = {
        {"ASCII", "TITLE \"Song\"", "TITLE \"Song\""},
        {"UTF-8", "TITLE \"\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F\"", "TITLE \"Песня\""},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBFTITLE \"\xD0\x9F\"", "TITLE \"П\""},
        {"CP1251", "TITLE \"\xCF\xE5\xF1\xED\xFF\"", "TITLE \"Песня\""},
        {"CP1251 yo and a dash", "\xA8\xB8 \x96", "Ёё –"},
        // A lone lead byte of UTF-8 makes the whole text CP1251.
        {"CP1251 that starts as UTF-8 would", "\xD0\xE0\xE7", "Раз"},
        // Windows' "Unicode" sheets: UTF-16 after its mark, a pair of surrogates one character.
        {"UTF-16 little-endian", std::string("\xFF\xFET\0\x1F\x04\r\0\n\0", 10), "TП\r\n"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0T\x04\x1F", 6), "TП"},
        {"UTF-16 beyond the first plane", std::string("\xFF\xFE\x3D\xD8\x35\xDE", 6), "\xF0\x9F\x98\xB5"},
        {"UTF-16 with a lone surrogate and an odd byte", std::string("\xFF\xFE\x3D\xD8x", 5),
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_EQ(CueText(C.Bytes), C.Text);
    }
}

// The number is padded to two digits, a slash or a tab becomes an underscore, a space at the end
// goes, and letters outside ASCII stay.
TEST(TrackFileName, NumberAndTitleMadeSafeForAFileName) {
    const struct {
        unsigned Number;
        std::string Title, Name;
    } Cases[] = {
        {3, "Title", "03 Title.mp3"},         {12, "AC/DC", "12 AC_DC.mp3"}, {1, "", "01.mp3"},
        {2, "tab\there ", "02 tab_here.mp3"}, {7, "Песня", "07 Песня.mp3"},
    };
    for (const auto &C : Cases) {
        CueTrack T;
        T.Number = C.Number;
        T.Title = C.Title;
        EXPECT_EQ(TrackFileName(T), C.Name);
    }
    // Too long for a file name: cut before a character, never inside one.
    CueTrack Long;
    Long.Number = 1;
    // The letter takes two bytes in UTF-8, so the title is 400 bytes long, well over the 255
    // allowed for the name.
    for (int i = 0; i < 200; ++i) Long.Title += "Ж";
    const std::string Name = TrackFileName(Long);
    EXPECT_LE(Name.size(), 255u);
    EXPECT_EQ(Name.substr(Name.size() - 4), ".mp3");
    // Taking off the 4 bytes of ".mp3" and the 3 of "01 " leaves only two-byte letters, so an odd
    // rest would mean that half of one was kept.
    EXPECT_EQ((Name.size() - 4 - 3) % 2, 0u) << "a character cut in half";
}

}  // namespace
