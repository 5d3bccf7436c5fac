// The strings of a LIST/INFO chunk (title, artist, album, date, track, genre, comment...).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

// How text of no stated encoding (INFO strings, AIFF text chunks) is read. Auto: UTF-8 when it
// is valid UTF-8, else Windows-1251 when it reads as Cyrillic, else Latin-1.
enum class TTextCharset : std::uint8_t { Auto, Utf8, Cp1251, Latin1 };

// Adds the strings of a LIST chunk's body (its form type first) to Info when the list is an
// INFO list; an id already in Info keeps its first text. Empty strings are left out.
void ReadInfoList(std::span<const std::uint8_t> Body, std::map<std::string, std::string> &Info);

// The text of an INFO string as UTF-8: up to its first NUL, without trailing blanks, in
// Charset (Utf8 takes invalid sequences for Latin-1 all the same).
std::string InfoText(std::string_view Raw, TTextCharset Charset = TTextCharset::Auto);
