// The text of --version.
#pragma once

#include <string>

// The program's version and the encoder library's, as the library reports it.
std::string VersionText();
