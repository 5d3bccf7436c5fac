// Output names from tags: a table of templates, tag values (hostile ones among them) and the
// names they give; templates that cannot name anything are refused with their reason.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "NameTemplate.h"

namespace {

// Pairs keep the order they are written in. Frames go by their ID3 frame names such as TPE1, while
// UserText holds the TXXX fields, which are looked up by description; most cases need none, hence
// the default.
TTagFields Album(std::vector<std::pair<std::string, std::string>> Frames,
                 std::vector<std::pair<std::string, std::string>> UserText = {}) {
    TTagFields T;
    T.Frames = std::move(Frames);
    T.UserText = std::move(UserText);
    return T;
}

// Lengths are in bytes, as the limit on a name is, not in letters. For "ab/cde" the first pass
// measures 2 and moves Start to 3, the second finds no slash and measures 6 - 3 = 3. A path
// without a slash is one part.
std::size_t LongestPart(const std::string &Path) {
    std::size_t Longest = 0;
    for (std::size_t Start = 0;;) {
        const std::size_t Slash = Path.find('/', Start);
        Longest = std::max(Longest, (Slash == std::string::npos ? Path.size() : Slash) - Start);
        if (Slash == std::string::npos) return Longest;
        Start = Slash + 1;
    }
}

// Looks only at lead bytes and the continuation bytes they call for, which is enough to notice a
// character that was cut in two.
bool ValidUtf8(const std::string &S) {
    for (std::size_t i = 0; i < S.size();) {
        const auto C = static_cast<unsigned char>(S[i]);
        // The high bits of the lead byte give the length: "ж" begins with 0xD0, and 0xD0 >> 5 is
        // 6, so 2 bytes. A continuation byte standing where a character should begin matches no
        // pattern and gives 0.
        const std::size_t N = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
        // Must come before the loop below, which reads up to S[i + N - 1]. The test for 0 also
        // keeps i moving forward.
        if (N == 0 || i + N > S.size()) return false;
        for (std::size_t k = 1; k < N; ++k)
            if ((static_cast<unsigned char>(S[i + k]) & 0xC0) != 0x80) return false;
        i += N;
    }
    return true;
}

const std::string Long300(300, 'x');
// 150 two-byte letters: a cut at 251 bytes falls inside one.
std::string LongCyrillic() {
    std::string S;
    for (int i = 0; i < 150; ++i) S += "ж";
    return S;
}

TEST(NameTemplate, TemplatesAndTagsGiveTheseNames) {
    // The bar takes the first field that has a value, and :02 pads a number with zeros to two
    // digits, so a TRCK of 7/11 becomes 07.
    const std::string Standard = "{albumartist|artist}/{album}/{tracknumber:02} {title}";
    const struct {
        const char *What;
        std::string Template;
        TTagFields Tags;
        TNameCharset Charset;
        // The whole relative path, with the .mp3 that Render appends. A slash here comes from the
        // template, never from a value: "../../etc/passwd" as a title gives ".._.._etc_passwd".
        std::string Name;
    } Cases[] = {
        {"an album's track", Standard,
         Album({{"TPE1", "Кино"}, {"TALB", "Группа крови"}, {"TRCK", "7/11"}, {"TIT2", "Спокойная ночь"}}),
         TNameCharset::Linux, "Кино/Группа крови/07 Спокойная ночь.mp3"},
        {"the album artist first", Standard,
         Album({{"TPE1", "A"}, {"TPE2", "Various"}, {"TALB", "X"}, {"TRCK", "12"}, {"TIT2", "T"}}),
         TNameCharset::Linux, "Various/X/12 T.mp3"},
        {"padding leaves a longer number and a non-number alone", "{tracknumber:02}-{discnumber:03}",
         Album({{"TRCK", "123"}, {"TPOS", "A1"}}), TNameCharset::Linux, "123-A1.mp3"},
        {"empty fields give placeholders, never an empty folder", Standard, Album({{"TIT2", "Song"}}),
         TNameCharset::Linux, "unknown artist/unknown album/unknown tracknumber Song.mp3"},
        {"a field of spaces is empty", "{artist}/{title}", Album({{"TPE1", "   "}, {"TIT2", "S"}}),
         TNameCharset::Linux, "unknown artist/S.mp3"},
        {"the stem", "{artist} - {stem}", Album({{"TPE1", "B"}}), TNameCharset::Linux, "B - take 3.mp3"},
        {"a slash in a value stays in its part", "{artist}/{title}",
         Album({{"TPE1", "AC/DC"}, {"TIT2", "T.N.T."}}), TNameCharset::Linux, "AC_DC/T.N.T..mp3"},
        {"a value of .. cannot climb", "{artist}/{album}/{title}",
         Album({{"TPE1", ".."}, {"TALB", "."}, {"TIT2", "../../etc/passwd"}}), TNameCharset::Linux,
         "__/_/.._.._etc_passwd.mp3"},
        {"NUL and control characters", "{title}", Album({{"TIT2", std::string("a\nb\tc\x1b[31m", 10)}}),
         TNameCharset::Linux, "a_b_c_[31m.mp3"},
        {"two values of a field", "{artist}", Album({{"TPE1", std::string("A\0B", 3)}}), TNameCharset::Linux,
         "A, B.mp3"},
        {"a total and the year of a date", "{year}/{tracknumber}of{tracktotal} {discnumber}of{totaldiscs}",
         Album({{"TDRC", "2024-03-05"}, {"TRCK", "3/12"}, {"TPOS", "1/2"}}), TNameCharset::Linux,
         "2024/3of12 1of2.mp3"},
        {"a TXXX field by its name, any case", "{Mood}/{title}", Album({{"TIT2", "T"}}, {{"MOOD", "calm"}}),
         TNameCharset::Linux, "calm/T.mp3"},
        {"braces doubled", "{{{title}}}", Album({{"TIT2", "T"}}), TNameCharset::Linux, "{T}.mp3"},
        {"Linux keeps what Windows refuses", "{title}", Album({{"TIT2", "What? <Live>: \"A|B\" \\ *."}}),
         TNameCharset::Linux, "What? <Live>: \"A|B\" \\ *..mp3"},
        {"Windows replaces them", "{artist}/{title}",
         Album({{"TPE1", "Mr. "}, {"TIT2", "What? <Live>: \"A|B\" \\ *."}}), TNameCharset::Windows,
         "Mr_/What_ _Live__ _A_B_ _ __.mp3"},
        {"Windows device names", "{artist}/{album}/{title}",
         Album({{"TPE1", "con"}, {"TALB", "Com1.x"}, {"TIT2", "NUL"}}), TNameCharset::Windows,
         "con_/Com1_.x/NUL_.mp3"},
        {"Windows devices with superscript digits and the console's", "{artist}/{album}/{title}",
         Album({{"TPE1", "COM¹"}, {"TALB", "lpt³.x"}, {"TIT2", "conout$"}}), TNameCharset::Windows,
         "COM¹_/lpt³_.x/conout$_.mp3"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // "take 3" is the source's stem and shows up only where the template asks for {stem}. A
        // template refused by the constructor would throw here and fail the test.
        EXPECT_EQ(TNameTemplate(C.Template).Render(C.Tags, "take 3", C.Charset), C.Name);
    }
}

TEST(NameTemplate, LongValuesAreCutToTheLongestNameAtACharacter) {
    // LongCyrillic alone has its character boundaries at even offsets; the "x" before the title
    // moves them to odd ones, so a cut at a fixed byte is tried both inside a letter and between
    // two.
    const struct {
        const char *What;
        std::string Template;
        TTagFields Tags;
    } Cases[] = {
        {"300 bytes of title", "{title}", Album({{"TIT2", Long300}})},
        {"300 bytes of album as a folder", "{album}/{title}", Album({{"TALB", Long300}, {"TIT2", "t"}})},
        {"two-byte letters", "{artist}/{title}",
         Album({{"TPE1", LongCyrillic()}, {"TIT2", "x" + LongCyrillic()}})},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        for (const TNameCharset Charset : {TNameCharset::Linux, TNameCharset::Windows}) {
            const std::string Name = TNameTemplate(C.Template).Render(C.Tags, "s", Charset);
            EXPECT_LE(LongestPart(Name), LongestName) << Name;
            // The lower bound keeps a cut from throwing away too much. Backing up to a character
            // boundary costs at most 3 bytes in UTF-8, so a part cut from a long value stays
            // within 4 of the limit.
            EXPECT_GE(LongestPart(Name), LongestName - 4) << Name;
            EXPECT_TRUE(ValidUtf8(Name)) << Name;
            // The extension counts towards the limit, so the cut has to be taken from the title
            // before it and not from the end of the finished name.
            EXPECT_EQ(Name.substr(Name.size() - 4), ".mp3");
        }
    }
}

// Random values of every byte, dots, slashes and spaces above all: no name may climb out of its
// folder, have an empty or too long part, or hold a byte the charset refuses.
TEST(NameTemplate, NoValueMakesANameThatLeavesItsFolderOrBreaksARule) {
    // A new seed on each run covers new values over time. The trace prints it with any failure;
    // put that number here to replay the same values.
    const unsigned Seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(Seed));
    std::mt19937 Random(Seed);
    const std::string Common = "./ .\\:*?\"<>|\0\n";
    auto Value = [&] {
        // The length runs from 0 to 300, so both empty fields and values too long for one part
        // turn up.
        std::string V(std::uniform_int_distribution<std::size_t>(0, 300)(Random), ' ');
        for (char &C : V)
            C = Random() % 2 ? Common[Random() % Common.size()] : static_cast<char>(Random() % 256);
        return V;
    };
    const TNameTemplate Template("{albumartist|artist}/{album}/{tracknumber:02} {title}");
    for (int i = 0; i < 2000; ++i) {
        const TTagFields Tags =
            Album({{"TPE1", Value()}, {"TALB", Value()}, {"TRCK", Value()}, {"TIT2", Value()}});
        for (const TNameCharset Charset : {TNameCharset::Linux, TNameCharset::Windows}) {
            const std::string Name = Template.Render(Tags, "s", Charset);
            // The template has two slashes of its own. A third would come from a value, and fewer
            // would mean that a folder was lost.
            ASSERT_EQ(std::count(Name.begin(), Name.end(), '/'), 2) << Name;
            ASSERT_LE(LongestPart(Name), LongestName) << Name;
            // The <= matters: for a name ending in a slash, Start equals the size on the last pass
            // and the empty part after it is still examined. Without a further slash End is the
            // size, and Start then passes it and ends the loop.
            for (std::size_t Start = 0, End; Start <= Name.size(); Start = End + 1) {
                End = std::min(Name.find('/', Start), Name.size());
                const std::string Part = Name.substr(Start, End - Start);
                ASSERT_FALSE(Part.empty() || Part == "." || Part == "..") << Name;
                if (Charset == TNameCharset::Windows) {
                    // Windows drops dots and spaces at the end of a name, so such a folder would
                    // be found under another name. back() needs the check for an empty part above.
                    ASSERT_TRUE(Part.back() != '.' && Part.back() != ' ') << Name;
                }
            }
            for (const char C : Name) {
                // Where char is signed, bytes from 0x80 up are negative and would wrongly count as
                // below 0x20 without this cast.
                const auto U = static_cast<unsigned char>(C);
                ASSERT_FALSE(U < 0x20 || U == 0x7F) << Name;
                if (Charset == TNameCharset::Windows) {
                    ASSERT_EQ(std::string_view("<>:\"\\|?*").find(C), std::string_view::npos) << Name;
                }
            }
        }
    }
}

TEST(NameTemplate, TemplatesThatCannotNameAreRefusedWithTheirReason) {
    // Literal dots in a template are refused, whereas the same dots coming from a tag are
    // replaced: the template is the user's to correct, a tag's value is not known until it is
    // rendered.
    const struct {
        const char *Template, *Reason;
    } Cases[] = {
        {"", "the template is empty"},
        {"/{title}", "cannot begin with /"},
        {"{artist}//{title}", "an empty folder name"},
        {"{artist}/", "an empty folder name"},
        {"../{title}", "would leave the output's folder"},
        {"{artist}/./{title}", "would leave the output's folder"},
        {"{title", "a { without its }"},
        {"title}", "a } without its {"},
        {"{}", "an empty field name"},
        {"{artist|}", "an empty field name"},
        {"{ti tle}", "letters, digits, _ and - only"},
        {"{tracknumber:2}", "the only format is :0N"},
        {"{tracknumber:0x}", "the only format is :0N"},
        {"{a{b}}", "a { inside a field"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Template);
        try {
            TNameTemplate T(C.Template);
            // Reached only when the constructor accepts the template; no Render is needed to find
            // the mistake. An exception of another type leaves the try block and fails the test as
            // well.
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument &E) {
            // Reason is only a piece of the message, so the rest of the wording may change freely.
            EXPECT_NE(std::string(E.what()).find(C.Reason), std::string::npos) << E.what();
        }
    }
}

}  // namespace
