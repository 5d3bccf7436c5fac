/*
 * Derives output names from the text of the input name alone, without looking at the disk.
 */
#include "OutputNames.h"

#include <filesystem>

std::string AttachedOutputName(const std::string &input, const std::string &defaultExt) {
    return std::filesystem::path(input).replace_extension(defaultExt).string();
}

std::string DerivedOutputName(const std::string &input, const std::string &defaultExt) {
    // In `a.b/c` the slash is found, not the dot, giving `a.b/c.mp3`.
    const auto pos = input.find_last_of(".\\:/");
    if (pos != std::string::npos && input[pos] == '.') return input.substr(0, pos) + defaultExt;
    return input + defaultExt;
}
