// Output names made from a source's tags (--name '{albumartist|artist}/{album}/{tracknumber:02}
// {title}'): fields by their Vorbis comment names, the first non-empty of a chain, zero padding,
// the source's own stem as {stem}. What a file system refuses is replaced, an empty field gives
// a placeholder, and every part of the name fits NAME_MAX.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SourceTags.h"

// Which names the folders must take: Linux refuses "/" and NUL; Windows (a FAT or NTFS stick)
// also < > : " \ | ? *, names ending in a dot or a space, and its device names (CON, COM1...).
enum class TNameCharset { Linux, Windows };

class TNameTemplate {
public:
    // Raises std::invalid_argument saying what is wrong with Text.
    explicit TNameTemplate(const std::string &Text);

    // The output's path below its folder, folders separated by "/", ending in ".mp3".
    std::string Render(const TTagFields &Tags, const std::string &Stem, TNameCharset Charset) const;

    struct TField {
        std::vector<std::string> Names;  // the chain, upper case
        std::size_t Width = 0;           // :0N, zero padding of a number
    };
    struct TPiece {
        std::string Literal;
        std::optional<TField> Field;
    };

private:
    std::vector<std::vector<TPiece>> FParts;  // one list of pieces per folder, the file's last
};

// The longest name a folder takes, in bytes (NAME_MAX).
constexpr std::size_t LongestName = 255;

// The values of a field of Tags by its Vorbis comment name (TRACKNUMBER is the number of
// TRCK's "3/12", TRACKTOTAL its total, YEAR the year of the date); any other name is a TXXX
// frame of that name.
std::vector<std::string> TagValues(const TTagFields &Tags, const std::string &Name);

// Text as one part of a path: refused characters replaced by "_", "." and ".." made names, at
// most Limit bytes, cut at a character's start.
std::string SafeNamePart(const std::string &Text, TNameCharset Charset, std::size_t Limit = LongestName);
