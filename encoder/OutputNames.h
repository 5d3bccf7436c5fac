// Output names derived from input names.
#pragma once

#include <string>

// The window's and the converter's derivation: the extension after the last dot of the last
// path component is replaced by defaultExt (`Песня о море.flac` -> `Песня о море.mp3`); a name
// without one, or a dot file's (`.wav`), gets defaultExt appended.
std::string AttachedOutputName(const std::string &input, const std::string &defaultExt);

// The component's derivation when InputFiles is written: the name up to its last dot, unless
// a folder separator ('\\', ':' or '/') follows that dot, then defaultExt.
std::string DerivedOutputName(const std::string &input, const std::string &defaultExt);
