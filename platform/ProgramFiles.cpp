/*
 * Finds the program's files by trying the executable's folder first and the installed tree second.
 * The library and data lookups differ only in the installed folder they pass on, and the
 * installed-tree test looks for the data folder alone.
 */
#include "ProgramFiles.h"

#include <filesystem>

namespace {

const char *const InstalledData = "share/brisola";

std::filesystem::path InstalledPath(const std::string &ProgramFolder, const std::string &Folder) {
    // Resolves ".." in the text alone, without touching the disk: "/opt/x/bin/" gives
    // "/opt/x/share/brisola".
    return (std::filesystem::path(ProgramFolder) / ".." / Folder).lexically_normal();
}

std::string BesideOrInstalled(const std::string &ProgramFolder, const std::string &Name,
                              const std::string &InstalledFolder) {
    const std::string Beside = ProgramFolder + Name;
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code Error;
    if (std::filesystem::exists(Beside, Error)) return Beside;
    const auto Installed = InstalledPath(ProgramFolder, InstalledFolder) / Name;
    if (std::filesystem::exists(Installed, Error)) return Installed.string();
    return Beside;
}

}  // namespace

std::string ProgramLibraryFile(const std::string &ProgramFolder, const std::string &Name) {
    return BesideOrInstalled(ProgramFolder, Name, "lib/brisola");
}

std::string ProgramDataFile(const std::string &ProgramFolder, const std::string &Name) {
    return BesideOrInstalled(ProgramFolder, Name, InstalledData);
}

bool InInstalledTree(const std::string &ProgramFolder) {
    std::error_code Error;
    return std::filesystem::is_directory(InstalledPath(ProgramFolder, InstalledData), Error);
}
