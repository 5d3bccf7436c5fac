#include "ProgramFiles.h"

#include <filesystem>

namespace {

std::string BesideOrInstalled(const std::string &ProgramFolder, const std::string &Name,
                              const std::string &InstalledFolder) {
    const std::string Beside = ProgramFolder + Name;
    std::error_code Error;
    if (std::filesystem::exists(Beside, Error)) return Beside;
    const auto Installed =
        (std::filesystem::path(ProgramFolder) / ".." / InstalledFolder / Name).lexically_normal();
    if (std::filesystem::exists(Installed, Error)) return Installed.string();
    return Beside;
}

}  // namespace

std::string ProgramLibraryFile(const std::string &ProgramFolder, const std::string &Name) {
    return BesideOrInstalled(ProgramFolder, Name, "lib/brisola");
}

std::string ProgramDataFile(const std::string &ProgramFolder, const std::string &Name) {
    return BesideOrInstalled(ProgramFolder, Name, "share/brisola");
}
