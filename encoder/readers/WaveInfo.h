// The strings of a LIST/INFO chunk (title, artist, album, date, track, genre, comment...).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

// Adds the strings of a LIST chunk's body (its form type first) to Info when the list is an
// INFO list; an id already in Info keeps its first text. Empty strings are left out.
void ReadInfoList(std::span<const std::uint8_t> Body, std::map<std::string, std::string> &Info);

// The text of an INFO string as UTF-8: up to its first NUL, without trailing blanks; text that
// is not valid UTF-8 is taken for Latin-1.
std::string InfoText(std::string_view Raw);
