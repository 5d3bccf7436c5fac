/*
 * Turns a name template into output paths: the constructor cuts the text at each slash into parts,
 * and each part into literal characters and fields, so that a bad template fails before a source
 * is looked at. Render then fills the fields of one source from its tags through TagValues, and
 * passes each finished part through SafeNamePart before joining them. The parsed parts do not
 * change after construction, so one template serves many sources.
 */
#include "NameTemplate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace {

// The cast to unsigned char matters: toupper is undefined for the negative values that bytes of
// UTF-8 take where char is signed.
std::string Upper(std::string S) {
    for (char &C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
}

// Blank text comes back empty, which Render counts as no value, so a tag of spaces lets the next
// field of the chain have its turn.
std::string Trimmed(const std::string &S) {
    const auto First = S.find_first_not_of(" \t");
    if (First == std::string::npos) return "";
    return S.substr(First, S.find_last_not_of(" \t") - First + 1);
}

bool AllDigits(const std::string &S) {
    return !S.empty() && std::all_of(S.begin(), S.end(), [](char C) { return C >= '0' && C <= '9'; });
}

bool FieldNameChar(char C) { return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '-'; }

// Returns the exception instead of throwing it, so the throw stands at the caller and the compiler
// sees where control ends.
std::invalid_argument Bad(const std::string &Text, const std::string &Why) {
    return std::invalid_argument("--name " + Text + ": " + Why);
}

// Inside is the text between the braces: "tracknumber:02" gives the one name TRACKNUMBER and a
// Width of 2, "albumartist|artist" gives two names and no width. On return Names has at least one
// entry, which Render relies on when it takes the last.
TNameTemplate::TField ParseField(const std::string &Template, const std::string &Inside) {
    TNameTemplate::TField Field;
    std::string Chain = Inside;
    if (const auto Colon = Inside.find(':'); Colon != std::string::npos) {
        Chain = Inside.substr(0, Colon);
        const std::string Format = Inside.substr(Colon + 1);
        // Two or three digits led by a zero, so the width is 99 at most and stoi cannot overflow.
        // A second colon lands in Format and fails the digits test.
        if (Format.size() < 2 || Format[0] != '0' || !AllDigits(Format) || Format.size() > 3)
            throw Bad(Template,
                      "{" + Inside + "}: the only format is :0N, a number padded with zeros to N digits");
        Field.Width = static_cast<std::size_t>(std::stoi(Format.substr(1)));
    }
    // Ends only at the name that no bar follows. An empty field, a doubled bar or a bar at the end
    // all yield an empty name and are refused.
    for (std::size_t Start = 0;;) {
        const std::size_t Bar = Chain.find('|', Start);
        const std::string Name = Chain.substr(Start, Bar - Start);
        if (Name.empty()) throw Bad(Template, "{" + Inside + "} has an empty field name");
        if (!std::all_of(Name.begin(), Name.end(), FieldNameChar))
            throw Bad(Template, "{" + Inside + "}: a field name has letters, digits, _ and - only");
        Field.Names.push_back(Upper(Name));
        if (Bar == std::string::npos) break;
        Start = Bar + 1;
    }
    return Field;
}

// The superscript digits (UTF-8) name ports too, and the console's two ends are devices.
constexpr std::array<const char *, 30> WindowsDevices = {
    "CON",         "PRN",         "AUX",         "NUL",         "COM1",        "COM2",
    "COM3",        "COM4",        "COM5",        "COM6",        "COM7",        "COM8",
    "COM9",        "LPT1",        "LPT2",        "LPT3",        "LPT4",        "LPT5",
    "LPT6",        "LPT7",        "LPT8",        "LPT9",        "COM\xC2\xB9", "COM\xC2\xB2",
    "COM\xC2\xB3", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3", "CONIN$",      "CONOUT$"};

// Works on single bytes. Those from 0x80 up pass, so the characters of UTF-8 text beyond ASCII
// stay whole.
bool Refused(unsigned char C, TNameCharset Charset) {
    // Control characters are allowed by Linux but turn a name into a trap for every shell.
    if (C == '/' || C < 0x20 || C == 0x7F) return true;
    return Charset == TNameCharset::Windows &&
           std::string_view("<>:\"\\|?*").find(static_cast<char>(C)) != std::string_view::npos;
}

// Bytes of UTF-8 text, at most Limit, ending before a character's continuation bytes.
std::string CutAtCharacter(std::string S, std::size_t Limit) {
    if (S.size() <= Limit) return S;
    // S[End] is the first byte to be dropped. If it continues a character, that character
    // straddles the limit, and End goes back to its first byte: three bytes of "aé" cut at 2 leave
    // "a", not half of the é.
    std::size_t End = Limit;
    while (End > 0 && (static_cast<unsigned char>(S[End]) & 0xC0) == 0x80) --End;
    S.resize(End);
    return S;
}

}  // namespace

TNameTemplate::TNameTemplate(const std::string &Text) {
    if (Text.empty()) throw Bad("''", "the template is empty");
    if (Text.front() == '/')
        throw Bad(
            Text,
            "names are made below --output-dir or the source's folder; the template cannot begin with /");
    // There is a part from the start, so back() is valid for the first character and a template
    // without a slash is just a file name.
    FParts.emplace_back();
    for (std::size_t At = 0; At < Text.size();) {
        const char C = Text[At];
        // Must come before the tests for a single brace, which would take the first of a pair as
        // the start of a field or as a stray.
        if ((C == '{' || C == '}') && At + 1 < Text.size() && Text[At + 1] == C) {  // {{ and }} are braces
            FParts.back().push_back({std::string(1, C), std::nullopt});
            At += 2;
        } else if (C == '{') {
            const std::size_t Close = Text.find('}', At);
            if (Close == std::string::npos) throw Bad(Text, "a { without its }");
            const std::string Inside = Text.substr(At + 1, Close - At - 1);
            if (Inside.find('{') != std::string::npos) throw Bad(Text, "a { inside a field");
            FParts.back().push_back({"", ParseField(Text, Inside)});
            At = Close + 1;
        } else if (C == '}') {
            throw Bad(Text, "a } without its {");
        } else if (C == '/') {
            FParts.emplace_back();
            ++At;
        } else {
            FParts.back().push_back({std::string(1, C), std::nullopt});
            ++At;
        }
    }
    // Checked once all parts are known. A part with a field is let through here, since its text
    // depends on the tags; SafeNamePart deals with a "." or ".." that comes out of them.
    for (const auto &Part : FParts) {
        std::string Literal;
        bool HasField = false;
        for (const TPiece &P : Part) Literal += P.Literal, HasField |= P.Field.has_value();
        if (Part.empty()) throw Bad(Text, "an empty folder name (// or a / at the end)");
        if (!HasField && (Literal == "." || Literal == ".."))
            throw Bad(Text, "a folder named " + Literal + " would leave the output's folder");
    }
}

std::string TNameTemplate::Render(const TTagFields &Tags, const std::string &Stem,
                                  TNameCharset Charset) const {
    std::string Path;
    for (std::size_t i = 0; i < FParts.size(); ++i) {
        std::string Part;
        for (const TPiece &P : FParts[i]) {
            if (!P.Field) {
                Part += P.Literal;
                continue;
            }
            std::string Value;
            // The first name with a value that is not blank wins, and the later ones are not
            // looked up. Several values of that one name are joined: "A" and "B" give "A, B".
            for (const std::string &Name : P.Field->Names) {
                std::vector<std::string> Values =
                    Name == "STEM" ? std::vector<std::string>{Stem} : TagValues(Tags, Name);
                for (const std::string &V : Values)
                    if (const std::string T = Trimmed(V); !T.empty())
                        Value += (Value.empty() ? "" : ", ") + T;
                if (!Value.empty()) break;
            }
            if (Value.empty()) {
                // The placeholder takes the last name of the chain, the most general by custom:
                // {albumartist|artist} without either tag gives "unknown artist".
                std::string Last = P.Field->Names.back();
                std::transform(Last.begin(), Last.end(), Last.begin(),
                               [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
                Value = "unknown " + Last;
            } else if (AllDigits(Value) && Value.size() < P.Field->Width) {
                // Only a plain number is padded: with :02, "3" becomes "03", while "A1" or the
                // joined "1, 2" stay as they are.
                Value.insert(0, P.Field->Width - Value.size(), '0');
            }
            Part += Value;
        }
        const bool Last = i + 1 == FParts.size();
        // Applied to the whole part after the values are in, so a slash inside a tag becomes "_"
        // and cannot open another folder. The last part leaves four bytes for ".mp3", which makes
        // its limit 251.
        Part = SafeNamePart(Part, Charset, Last ? LongestName - 4 : LongestName);
        Path += (Path.empty() ? "" : "/") + Part + (Last ? ".mp3" : "");
    }
    return Path;
}

std::vector<std::string> TagValues(const TTagFields &Tags, const std::string &Name) {
    const std::string Key = Upper(Name);
    // A number and its total share one frame: "3/12".
    for (const auto &[Number, Total, Frame] :
         {std::tuple{"TRACKNUMBER", "TRACKTOTAL", "TRCK"}, std::tuple{"DISCNUMBER", "DISCTOTAL", "TPOS"}}) {
        // TRACKTOTAL and TOTALTRACKS both mean the total in TRCK, DISCTOTAL and TOTALDISCS that in
        // TPOS; the second letter of the frame's name tells the two apart.
        if (Key != Number && Key != Total &&
            Key != std::string("TOTAL") + (Frame[1] == 'R' ? "TRACKS" : "DISCS"))
            continue;
        const std::string *Text = Tags.Frame(Frame);
        if (!Text) return {};
        const auto Slash = Text->find('/');
        // Without a slash the position is npos and substr gives the whole text, so a bare "3" is a
        // number with no total.
        if (Key == Number) return {Text->substr(0, Slash)};
        return Slash == std::string::npos ? std::vector<std::string>{}
                                          : std::vector<std::string>{Text->substr(Slash + 1)};
    }
    if (Key == "YEAR") {
        const std::string *Date = Tags.Frame("TDRC");
        return Date ? std::vector<std::string>{Date->substr(0, 4)} : std::vector<std::string>{};
    }
    // An empty frame name means the field has no frame of its own, and the user's text frames are
    // searched instead, where the first matching description wins.
    const std::string Frame = FrameForComment(Key);
    if (!Frame.empty()) {
        const std::string *Text = Tags.Frame(Frame);
        return Text ? FieldValues(*Text) : std::vector<std::string>{};
    }
    for (const auto &[Description, Text] : Tags.UserText)
        if (Upper(Description) == Key) return FieldValues(Text);
    return {};
}

std::string SafeNamePart(const std::string &Text, TNameCharset Charset, std::size_t Limit) {
    std::string S = Text;
    // One byte replaces one byte, so the length stays the same until the steps below.
    for (char &C : S)
        if (Refused(static_cast<unsigned char>(C), Charset)) C = '_';
    const bool Windows = Charset == TNameCharset::Windows;
    if (Windows) {
        // Windows takes a device name with any extension as the device, hence the part before the
        // first dot: "con.live" becomes "con_.live". Upper keeps the length, so the size of Base
        // is also a position in S. The underscore goes in before the cut so that it counts towards
        // Limit.
        const std::string Base = Upper(S.substr(0, S.find('.')));
        if (std::find(WindowsDevices.begin(), WindowsDevices.end(), Base) != WindowsDevices.end())
            S = S.substr(0, Base.size()) + "_" + S.substr(Base.size());
    }
    S = CutAtCharacter(S, Limit);
    // Windows drops a trailing dot or space, which would make two names one.
    if (Windows)
        for (auto It = S.rbegin(); It != S.rend() && (*It == '.' || *It == ' '); ++It) *It = '_';
    // The result is never empty, which Render needs to put its slashes right: "" and "." give "_",
    // ".." gives "__".
    if (S.empty() || S == "." || S == "..") return std::string(std::max<std::size_t>(S.size(), 1), '_');
    return S;
}
