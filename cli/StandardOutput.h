// The converter's MP3 on standard output: copied there from the file it was written to.
#pragma once

#include <string>

// Raises "cannot write to standard output: <reason>" when the reader is gone or the device full.
void CopyToStandardOutput(const std::string &File);
