// The converter's output without its closing total, whose figures depend on the clock.
#pragma once

#include <string>

inline std::string WithoutTotal(const std::string &Text) {
    const auto At = Text.rfind(" of audio in ");
    if (At == std::string::npos) return Text;
    const auto Start = Text.rfind('\n', At);
    return Text.substr(0, Start == std::string::npos ? 0 : Start + 1);
}
