/*
 * Turns the body of a RIFF LIST chunk into UTF-8 strings keyed by their four-character ids.
 * ReadInfoList walks the sub-chunks and hands each string's bytes to InfoText, which cuts off the
 * NUL and trailing blanks and then picks a decoder from the charset. With no charset given, strict
 * UTF-8 validation runs first, and a count of letter bytes then decides between Windows-1251 and
 * Latin-1. The helpers keep no state, so the result depends on the bytes, the charset and what the
 * map already holds.
 */
#include "WaveInfo.h"

#include <algorithm>

#include "Cp1251.h"

namespace {

std::uint32_t Le32(std::span<const std::uint8_t> B, std::size_t At) {
    // The top byte is widened first because a shift by 24 in int could reach the sign bit. The
    // caller makes sure four bytes are there.
    return B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) | (std::uint32_t{B[At + 3]} << 24);
}

bool IsChunkId(std::span<const std::uint8_t> Id) {
    return std::all_of(Id.begin(), Id.end(), [](std::uint8_t C) { return C >= 0x20 && C < 0x7F; });
}

// Length of the UTF-8 sequence that starts at Text[At], or 0 when none is there.
std::size_t Utf8Sequence(std::string_view Text, std::size_t At) {
    const auto Lead = static_cast<unsigned char>(Text[At]);
    std::size_t Length;
    std::uint32_t Min;
    if (Lead < 0x80) return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF)
        Length = 2, Min = 0x80;
    else if (Lead >= 0xE0 && Lead <= 0xEF)
        Length = 3, Min = 0x800;
    else if (Lead >= 0xF0 && Lead <= 0xF4)
        Length = 4, Min = 0x10000;
    else
        return 0;
    if (At + Length > Text.size()) return 0;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for a length of 2, 0x0F for 3 and
    // 0x07 for 4.
    std::uint32_t Code = Lead & (0x7F >> Length);
    for (std::size_t i = 1; i < Length; ++i) {
        const auto C = static_cast<unsigned char>(Text[At + i]);
        if ((C & 0xC0) != 0x80) return 0;
        Code = (Code << 6) | (C & 0x3F);
    }
    // Refuses overlong forms, surrogates and codes past the Unicode range: E0 80 80 has the right
    // shape but decodes to 0, below the 0x800 that three bytes must reach.
    if (Code < Min || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return 0;
    return Length;
}

bool IsUtf8(std::string_view Text) {
    for (std::size_t i = 0; i < Text.size();) {
        const std::size_t Length = Utf8Sequence(Text, i);
        if (Length == 0) return false;
        i += Length;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view Text) {
    std::string Out;
    for (const char Ch : Text) {
        const auto C = static_cast<unsigned char>(Ch);
        if (C < 0x80) {
            Out += Ch;
        } else {
            // 0xE9 (é) becomes 0xC3 0xA9: its top two bits go in the first byte, the low six in
            // the second.
            Out += static_cast<char>(0xC0 | (C >> 6));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        }
    }
    return Out;
}

void PutUtf8(std::string &Out, std::uint32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

std::string Cp1251ToUtf8(std::string_view Text) {
    std::string Out;
    for (const char Ch : Text) {
        const auto C = static_cast<unsigned char>(Ch);
        PutUtf8(Out, C < 0x80 ? C : Cp1251High[C - 0x80]);
    }
    return Out;
}

// Cyrillic words are runs of bytes 0xC0 to 0xFF (and 0xA8, 0xB8 for Ё, ё); Latin-1 puts an
// accented letter here and there among ASCII ones. Most of the letters decide.
bool ReadsAsCyrillic(std::string_view Text) {
    std::size_t Cyrillic = 0, Ascii = 0, OtherHigh = 0;
    for (const char Ch : Text) {
        const auto C = static_cast<unsigned char>(Ch);
        if (C >= 0xC0 || C == 0xA8 || C == 0xB8)
            ++Cyrillic;
        else if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'))
            ++Ascii;
        else if (C >= 0x80)
            ++OtherHigh;
    }
    // A tie goes to Latin-1. "Café" has one high letter against three ASCII ones, so it stays
    // Latin-1.
    return Cyrillic > Ascii && Cyrillic > 2 * OtherHigh;
}

}  // namespace

std::string InfoText(std::string_view Raw, TTextCharset Charset) {
    Raw = Raw.substr(0, Raw.find('\0'));
    while (!Raw.empty() &&
           (Raw.back() == ' ' || Raw.back() == '\t' || Raw.back() == '\r' || Raw.back() == '\n'))
        Raw.remove_suffix(1);
    switch (Charset) {
        case TTextCharset::Cp1251:
            return Cp1251ToUtf8(Raw);
        case TTextCharset::Latin1:
            return Latin1ToUtf8(Raw);
        case TTextCharset::Utf8:
            return IsUtf8(Raw) ? std::string(Raw) : Latin1ToUtf8(Raw);
        case TTextCharset::Auto:
            break;
    }
    // UTF-8 goes first because its test is strict; plain ASCII passes it and is returned
    // unchanged.
    if (IsUtf8(Raw)) return std::string(Raw);
    return ReadsAsCyrillic(Raw) ? Cp1251ToUtf8(Raw) : Latin1ToUtf8(Raw);
}

void ReadInfoList(std::span<const std::uint8_t> Body, std::map<std::string, std::string> &Info) {
    if (Body.size() < 4 || !std::equal(Body.begin(), Body.begin() + 4, "INFO")) return;
    std::size_t At = 4;
    // At never passes Body.size(), so the subtraction cannot wrap. Fewer than eight bytes cannot
    // hold an id and a size, and end the walk.
    while (Body.size() - At >= 8) {
        const auto Id = Body.subspan(At, 4);
        const std::uint32_t Size = Le32(Body, At + 4);
        At += 8;
        // A string that runs past the list is cut at the list's end.
        const std::size_t Length = std::min<std::size_t>(Size, Body.size() - At);
        // An entry with an unprintable id is dropped, but its size is still used to step to the
        // next one.
        if (IsChunkId(Id)) {
            const std::string Text = InfoText({reinterpret_cast<const char *>(Body.data() + At), Length});
            if (!Text.empty()) Info.emplace(std::string(Id.begin(), Id.end()), Text);
        }
        At += Length;
        // Entries start on even offsets: a 5-byte string at 12 ends at 17 and the next id is at
        // 18. The last string may lack its pad byte.
        if (Length % 2 != 0 && At < Body.size()) ++At;  // pad byte
    }
}
