// A date as an ID3v2.4 timestamp (TDRC): yyyy[-MM[-dd[THH[:mm[:ss]]]]].
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The timestamp of an ISO 8601 date as tags carry one ("2024", "2024-03-05",
// "2024-03-05T21:30:00+02:00", "2024-03-05 21:30"), or nothing for text that is no such date.
// A time zone and fractions of a second are cut: the time stays as written, so that the date
// stays the day it was recorded on.
std::optional<std::string> Id3Timestamp(std::string_view Date);
