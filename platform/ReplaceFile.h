// Replacing a whole file so that no failure leaves it half written.
#pragma once

#include <string>
#include <string_view>

// Makes FileName hold Content: writes a new file beside it, syncs it and renames it over the
// old one, keeping the old file's mode (and its owner and group where the system lets us).
// A link is followed, so it keeps pointing at the file it names. False when that cannot be
// done (the folder refuses a new file, the disk is full, the file is read-only or not a
// regular file); the file is then byte for byte as it was, and nothing is left beside it.
bool ReplaceFileContent(const std::string &FileName, std::string_view Content);
