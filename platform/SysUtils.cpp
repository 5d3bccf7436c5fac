#include "SysUtils.h"

#include <system_error>

std::string SysErrorMessage(int error) { return std::system_category().message(error); }

std::string ErrorBoxText(const std::string &message) {
    // Any byte of a multi-byte character sorts after '.', as the whole character would.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string ExtractFilePath(const std::string &FileName) {
    const auto pos = FileName.find_last_of("/\\:");
    return pos == std::string::npos ? std::string() : FileName.substr(0, pos + 1);
}
