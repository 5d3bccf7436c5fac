// How a folder compares the names in it: a FAT or exFAT stick, a Samba share or a case-folding
// ext4 folder takes "Song.mp3" and "song.MP3" for one file.
#pragma once

#include <string>
#include <string_view>

// Whether names that differ only in the case of their letters are one, for ASCII letters and
// for the others apart: a FAT stick may fold the one and not the other.
struct TCaseFolding {
    bool Ascii = false;
    bool Other = false;
    bool Any() const { return Ascii || Other; }
    bool operator==(const TCaseFolding &) const = default;
};

// Found by looking, never guessed from the kind of file system: a folder marked case-folding
// folds every letter; else an entry of the folder is looked up with the case of its letters
// swapped; where the folder holds no name with such letters and MayWrite, a probe file is made
// and removed. What cannot be told counts as not folding.
TCaseFolding ProbeCaseFolding(const std::string &Folder, bool MayWrite);

// The name as such a folder compares it: each letter that folds in its lower case. Bytes that
// are not UTF-8 stay as they are.
std::string FoldedName(std::string_view Name, TCaseFolding Folding);
