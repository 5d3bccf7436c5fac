/*
 * Reads the loose HTML of contents and index files into a tree of entries. ParseSiteMap jumps from
 * one "<" to the next, has TagReader turn each tag into a name and decoded attributes, and ignores
 * the text between tags. Object and param tags build up one entry at a time, while the list tags
 * move a stack that says where a finished entry goes.
 */
#include "SiteMap.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace {

std::string Lower(std::string S) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed.
    std::transform(S.begin(), S.end(), S.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return S;
}

// Zero, surrogates and values beyond Unicode become U+FFFD, so the output stays valid UTF-8
// without embedded zeros. For example, 0xA0 takes the two-byte branch: 0xC0 | 2 and 0x80 | 0x20
// give the bytes C2 A0.
void AppendUtf8(std::string &Out, unsigned long Code) {
    if (Code == 0 || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) Code = 0xFFFD;
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

struct Tag {
    std::string Name;                               // lower case, "/ul" for a closing tag
    std::map<std::string, std::string> Attributes;  // names lower case, values decoded
};

// Reads a tag from Text[At] == '<' and moves At past it.
class TagReader {
public:
    TagReader(const std::string &Text, std::size_t &At) : FText(Text), FAt(At), I(At + 1) {}

    Tag Read() {
        Tag Result;
        Result.Name = Name();
        for (;;) {
            SkipSpace();
            if (I >= FText.size() || FText[I] == '>') break;
            if (FText[I] == '/') {
                ++I;
                continue;
            }
            const std::string Key = Name();
            SkipSpace();
            std::string Value;
            if (I < FText.size() && FText[I] == '=') {
                ++I;
                SkipSpace();
                Value = AttributeValue();
            }
            if (Key.empty()) {
                ++I;
                continue;
            }
            Result.Attributes[Key] = DecodeEntities(Value);
        }
        // At always moves forward, which keeps ParseSiteMap's loop from stalling. A tag that is
        // never closed uses up the rest of the text, and the min keeps At within it.
        FAt = std::min(I + 1, FText.size());
        return Result;
    }

private:
    bool IsSpace() const { return std::isspace(static_cast<unsigned char>(FText[I])) != 0; }
    void SkipSpace() {
        while (I < FText.size() && IsSpace()) ++I;
    }
    std::string Name() {
        // A slash belongs to the name only as its first character: "</ul>" gives "/ul", while
        // "<br/>" gives "br".
        const std::size_t Start = I;
        while (I < FText.size() && !IsSpace() && FText[I] != '>' && FText[I] != '=' &&
               !(FText[I] == '/' && I > Start))
            ++I;
        return Lower(FText.substr(Start, I - Start));
    }
    std::string AttributeValue() {
        if (I < FText.size() && (FText[I] == '"' || FText[I] == '\'')) {
            const char Quote = FText[I++];
            // A missing closing quote makes the value run to the end of the text, as find returns
            // npos and the min cuts it to the size. A ">" inside quotes is part of the value.
            const std::size_t End = std::min(FText.find(Quote, I), FText.size());
            std::string Value = FText.substr(I, End - I);
            I = End + 1;
            return Value;
        }
        // Slashes inside an unquoted value are kept, so a path such as html/a.htm arrives whole.
        const std::size_t Start = I;
        while (I < FText.size() && !IsSpace() && FText[I] != '>') ++I;
        std::string Value = FText.substr(Start, I - Start);
        // <param name=Local/>: the slash closes the tag.
        if (!Value.empty() && Value.back() == '/' && I < FText.size() && FText[I] == '>') Value.pop_back();
        return Value;
    }

    const std::string &FText;
    std::size_t &FAt;
    std::size_t I;
};

// A missing attribute and an empty one look the same to the caller.
std::string Attribute(const Tag &T, const std::string &Name) {
    const auto It = T.Attributes.find(Name);
    return It == T.Attributes.end() ? std::string() : It->second;
}

}  // namespace

std::string DecodeEntities(const std::string &Text) {
    static const std::map<std::string, unsigned long> Named = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
                                                               {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const std::size_t Semicolon = Text[I] == '&' ? Text.find(';', I) : std::string::npos;
        // The limit leaves at most nine characters between "&" and ";", so a number has at most
        // eight digits and std::stoul below cannot overflow. An "&" without a near semicolon is
        // copied as plain text.
        if (Semicolon == std::string::npos || Semicolon - I > 10) {
            Out += Text[I];
            continue;
        }
        const std::string Name = Text.substr(I + 1, Semicolon - I - 1);
        std::optional<unsigned long> Code;
        if (Name.size() > 1 && Name[0] == '#') {
            const bool Hex = Name[1] == 'x' || Name[1] == 'X';
            const std::string Digits = Name.substr(Hex ? 2 : 1);
            // std::stoul throws on an empty string and would accept signs, leading spaces and
            // trailing characters, so the digits are checked first.
            const bool Valid =
                !Digits.empty() && std::all_of(Digits.begin(), Digits.end(), [&](unsigned char C) {
                    return Hex ? std::isxdigit(C) : std::isdigit(C);
                });
            if (Valid) Code = std::stoul(Digits, nullptr, Hex ? 16 : 10);
        } else if (const auto It = Named.find(Lower(Name)); It != Named.end()) {
            Code = It->second;
        }
        if (!Code) {
            Out += Text[I];
            continue;
        }
        AppendUtf8(Out, *Code);
        // The loop's own increment then steps past the semicolon. Decoded text is not read again:
        // "&amp;lt;" becomes "&lt;", not "<".
        I = Semicolon;
    }
    return Out;
}

std::vector<SiteMapEntry> ParseSiteMap(const std::string &Text) {
    std::vector<SiteMapEntry> Top;
    // The lists open around the point of reading; an entry's children follow it in a <UL>.
    std::vector<std::vector<SiteMapEntry> *> Open{&Top};
    // Holds a value only between a sitemap object's opening and closing tags, so params of other
    // objects are ignored.
    std::optional<SiteMapEntry> Current;
    for (std::size_t At = Text.find('<'); At != std::string::npos; At = Text.find('<', At)) {
        if (Text.compare(At, 4, "<!--") == 0) {
            const std::size_t End = Text.find("-->", At);
            // Comments are skipped whole so that tags inside them add no entries. One that never
            // ends finishes the parse.
            At = End == std::string::npos ? Text.size() : End + 3;
            continue;
        }
        const Tag T = TagReader(Text, At).Read();
        if (T.Name == "ul") {
            auto *Level = Open.back();
            // In "<ul> A <ul> B </ul> C </ul>" the first list finds Top empty and stays on it, the
            // second opens A's Children for B, and C goes to Top again. The stored pointers stay
            // valid because only the innermost list grows; an outer one can reallocate only after
            // the lists inside it are popped.
            Open.push_back(Level->empty() ? Level : &Level->back().Children);
        } else if (T.Name == "/ul") {
            // The bottom element is never popped, so surplus closing tags do no harm and
            // Open.back() always exists.
            if (Open.size() > 1) Open.pop_back();
        } else if (T.Name == "object" && Lower(Attribute(T, "type")) == "text/sitemap") {
            Current.emplace();
        } else if (T.Name == "param" && Current) {
            const std::string Name = Lower(Attribute(T, "name"));
            const std::string Value = Attribute(T, "value");
            // The first non-empty name stays; later name params of the same object do not replace
            // it, while their locals are still collected.
            if (Name == "name" && Current->Name.empty()) Current->Name = Value;
            if (Name == "local" && !Value.empty()) Current->Locals.push_back(Value);
        } else if (T.Name == "/object" && Current) {
            // An entry is stored only at its closing tag, so an object cut off by the end of the
            // text is dropped.
            Open.back()->push_back(std::move(*Current));
            Current.reset();
        }
    }
    return Top;
}
