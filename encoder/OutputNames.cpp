/*
 * Both functions work on the name's bytes alone: they find a cut position, keep what lies before
 * it and append defaultExt.
 */
#include "OutputNames.h"

namespace {
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string AttachedOutputName(const std::string &input, const std::string &defaultExt) {
    std::size_t end = input.size();
    for (int dropped = 0; dropped < 4; ++dropped) {
        if (end == 0) return input + defaultExt;  // fewer than four characters: kept whole
        --end;
        while (end > 0 && IsContinuationByte(input[end])) --end;
    }
    return input.substr(0, end) + defaultExt;
}

std::string DerivedOutputName(const std::string &input, const std::string &defaultExt) {
    const auto pos = input.find_last_of(".\\:/");
    // The last match decides: in "a.b/c" it is the slash, so the folder's dot cuts nothing.
    if (pos != std::string::npos && input[pos] == '.') return input.substr(0, pos) + defaultExt;
    return input + defaultExt;
}
