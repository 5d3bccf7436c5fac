/*
 * Edits profile text as a list of lines, with strings in and strings out and no state or file
 * access. Both public functions parse the content, look for the first matching section and then
 * for the first matching key within it. Reading cleans up the value found there; writing replaces
 * that line or inserts new ones, then joins everything again. Because each line carries its own
 * end, the lines that are not edited come back byte for byte.
 */
#include "IniFileText.h"

#include <vector>

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

struct TLine {
    std::string Text;  // without its line end
    std::string Eol;   // "\r\n", "\n", "\r" or "" for a last line without one
};

// Join(Parse(X)) gives X again; the editing relies on this to leave other lines alone.
struct TProfile {
    std::string Bom;
    std::vector<TLine> Lines;
};

// Strips blanks and tabs only, and text made of nothing else becomes empty. For " a b\t", First is
// 1 and Last is 3, so three characters remain: "a b".
std::string Trim(std::string_view S) {
    const auto First = S.find_first_not_of(" \t");
    if (First == std::string_view::npos) return {};
    const auto Last = S.find_last_not_of(" \t");
    return std::string(S.substr(First, Last - First + 1));
}

// Folds A to Z only. "Width" matches "WIDTH", but accented letters must agree byte for byte.
bool SameName(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    auto Lower = [](char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; };
    for (std::size_t I = 0; I < A.size(); ++I)
        if (Lower(A[I]) != Lower(B[I])) return false;
    return true;
}

TProfile Parse(std::string_view Content) {
    TProfile Profile;
    if (Content.starts_with(Bom)) {
        Profile.Bom = Bom;
        Content.remove_prefix(Bom.size());
    }
    // "a\r\nb" gives two lines, the second without an end. Text that finishes with a line end adds
    // no empty line after it, and empty text gives no lines at all.
    while (!Content.empty()) {
        const auto End = Content.find_first_of("\r\n");
        if (End == std::string_view::npos) {
            Profile.Lines.push_back({std::string(Content), ""});
            break;
        }
        // The pair is tested first; otherwise "\r\n" would count as two line ends and produce an
        // extra empty line.
        const std::size_t EolSize = Content.substr(End, 2) == "\r\n" ? 2 : 1;
        Profile.Lines.push_back(
            {std::string(Content.substr(0, End)), std::string(Content.substr(End, EolSize))});
        Content.remove_prefix(End + EolSize);
    }
    return Profile;
}

std::string Join(const TProfile &Profile) {
    std::string Content = Profile.Bom;
    for (const auto &Line : Profile.Lines) Content += Line.Text + Line.Eol;
    return Content;
}

// The name of a "[Section]" line.
std::optional<std::string> SectionName(std::string_view Text) {
    const std::string T = Trim(Text);
    if (T.empty() || T.front() != '[') return std::nullopt;
    const auto Close = T.find(']');
    if (Close == std::string::npos) return std::nullopt;
    // Text after the bracket is ignored, so "[ Main ] x" is named "Main". An empty name still
    // counts as a header and ends the section before it.
    return Trim(std::string_view(T).substr(1, Close - 1));
}

// The key of a "key=value" line; comment lines have none.
std::optional<std::string> KeyName(std::string_view Text) {
    const std::string T = Trim(Text);
    if (T.empty() || T.front() == ';' || T.front() == '[') return std::nullopt;
    // The first equals sign divides the line: "a=b=c" has the key "a", and the rest belongs to the
    // value.
    const auto Equals = T.find('=');
    if (Equals == std::string::npos) return std::nullopt;
    return Trim(std::string_view(T).substr(0, Equals));
}

// The lines of the first section of that name: [Begin, End) after its header.
struct TSectionRange {
    std::size_t Begin, End;
};

// Later sections of the same name are not searched or merged. With the header at index 0 and the
// next header at index 3, the range is [1, 3); a header with nothing below it gives Begin equal to
// End.
std::optional<TSectionRange> FindSection(const std::vector<TLine> &Lines, std::string_view Section) {
    const std::string Wanted = Trim(Section);
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const auto Name = SectionName(Lines[I].Text);
        if (!Name || !SameName(*Name, Wanted)) continue;
        std::size_t End = I + 1;
        while (End < Lines.size() && !SectionName(Lines[End].Text)) ++End;
        return TSectionRange{I + 1, End};
    }
    return std::nullopt;
}

// Returns an index into Lines itself, not an offset within the range. The first of several equal
// keys wins.
std::optional<std::size_t> FindKey(const std::vector<TLine> &Lines, const TSectionRange &Range,
                                   std::string_view Key) {
    const std::string Wanted = Trim(Key);
    for (std::size_t I = Range.Begin; I < Range.End; ++I) {
        const auto Name = KeyName(Lines[I].Text);
        if (Name && SameName(*Name, Wanted)) return I;
    }
    return std::nullopt;
}

// New lines follow the file's own line ends.
std::string EolOf(const std::vector<TLine> &Lines) {
    // In a file with mixed line ends the first one found decides.
    for (const auto &Line : Lines)
        if (!Line.Eol.empty()) return Line.Eol;
    return "\n";
}

}  // namespace

std::optional<std::string> ReadProfileValue(std::string_view Content, std::string_view Section,
                                            std::string_view Key) {
    const auto Lines = Parse(Content).Lines;
    const auto Range = FindSection(Lines, Section);
    if (!Range) return std::nullopt;
    const auto At = FindKey(Lines, *Range, Key);
    if (!At) return std::nullopt;
    const std::string &Text = Lines[*At].Text;
    // FindKey accepts only lines with an equals sign, so the search cannot fail here. Blanks go
    // before the quotes do, so blanks inside the quotes survive; a lone quote is kept because of
    // the length test. A key with nothing after the sign yields an empty value, which differs from
    // a missing key.
    std::string Value = Trim(std::string_view(Text).substr(Text.find('=') + 1));
    if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"')
        Value = Value.substr(1, Value.size() - 2);
    return Value;
}

std::string WithProfileValue(std::string_view Content, std::string_view Section, std::string_view Key,
                             std::string_view Value) {
    auto Profile = Parse(Content);
    auto &Lines = Profile.Lines;
    const std::string Eol = EolOf(Lines);
    // Value goes in as given, without added quotes; a caller who needs its outer blanks to survive
    // a later read must quote it.
    const std::string Text = Trim(Key) + "=" + std::string(Value);
    if (const auto Range = FindSection(Lines, Section)) {
        if (const auto At = FindKey(Lines, *Range, Key)) {
            // Only the text changes, so a last line without an end stays without one.
            Lines[*At].Text = Text;
            return Join(Profile);
        }
        // After the section's last non-blank line, so blank lines before the next section stay.
        std::size_t After = Range->End;
        while (After > Range->Begin && Trim(Lines[After - 1].Text).empty()) --After;
        // The header comes before Begin, so After is at least 1 and this may be the header line
        // itself. Without an end here, the new key would run on from this line.
        if (Lines[After - 1].Eol.empty()) Lines[After - 1].Eol = Eol;
        // For a header, one key, a blank line and the next header, Begin is 1 and End is 3. After
        // steps back to 2, which puts the new key before the blank line.
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(After), TLine{Text, Eol});
        return Join(Profile);
    }
    if (!Lines.empty() && Lines.back().Eol.empty()) Lines.back().Eol = Eol;
    Lines.push_back({"[" + Trim(Section) + "]", Eol});
    Lines.push_back({Text, Eol});
    return Join(Profile);
}
