// Output names derived from input names.
#pragma once

#include <string>

// The window's derivation: the name loses its last four characters, whatever they are, when it
// has at least four, and defaultExt is appended. Characters are UTF-8 code points, so a name
// is never cut inside a character.
std::string AttachedOutputName(const std::string &input, const std::string &defaultExt);

// The component's derivation when InputFiles is written: the name up to its last dot, unless
// a folder separator ('\\', ':' or '/') follows that dot, then defaultExt.
std::string DerivedOutputName(const std::string &input, const std::string &defaultExt);
