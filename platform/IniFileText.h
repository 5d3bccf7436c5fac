// The text of a private-profile file, read and changed in memory. Lines end in "\r\n", "\n"
// or a lone "\r"; each line keeps its own end. A leading UTF-8 byte-order mark is kept and
// takes no part in the matching.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of Key in the first section named Section, with surrounding blanks and one pair of
// surrounding double quotes removed; nothing when the section or key is missing.
std::optional<std::string> ReadProfileValue(std::string_view Content, std::string_view Section,
                                            std::string_view Key);

// Content with Key of Section set to Value: the key's line rewritten, or the key (and the
// section) added. Every other byte stays as it was.
std::string WithProfileValue(std::string_view Content, std::string_view Section, std::string_view Key,
                             std::string_view Value);
