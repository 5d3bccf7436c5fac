#include "RunFileClash.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path Absolute(const std::string &Path) {
    std::error_code Error;
    return fs::absolute(Path, Error).lexically_normal();
}

}  // namespace

std::string RunFileClash(const std::string &Option, const std::string &Path,
                         const std::vector<std::string> &Files) {
    const fs::path Whole = Absolute(Path);
    std::error_code Error;
    for (const std::string &File : Files) {
        if (File == "-") continue;
        if (Absolute(File) == Whole || fs::equivalent(File, Whole, Error))
            return Option + " " + Path + " would be " + File + ", a source or output of this run";
    }
    return "";
}
