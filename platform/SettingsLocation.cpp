#include "SettingsLocation.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Folders.h"
#include "ProgramFiles.h"

namespace {

std::string Environment(const char *Name) {
    const char *Value = std::getenv(Name);
    return Value ? Value : "";
}

}  // namespace

TSettingsPlaces CurrentSettingsPlaces() {
    return {Environment("XDG_CONFIG_HOME"), Environment("HOME"),
            [](const std::string &Folder) { return ::access(Folder.c_str(), W_OK) == 0; }, InInstalledTree};
}

std::string SettingsFileName(const std::string &ProgramFolder, const TSettingsPlaces &Places) {
    const std::string Folder = ProgramFolder.empty() ? std::string("./") : ProgramFolder;
    if (!Places.Installed(Folder) && Places.CanWrite(Folder)) return ProgramFolder + "config.ini";
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base directory rules say.
    const std::filesystem::path Config = !Places.XdgConfigHome.empty() && Places.XdgConfigHome.front() == '/'
                                             ? std::filesystem::path(Places.XdgConfigHome)
                                             : std::filesystem::path(Places.Home) / ".config";
    return (Config / "brisola" / "config.ini").string();
}

void CreateSettingsFolder(const std::string &FileName) {
    // A folder that cannot be made is left to the write that follows, which reports the
    // failure with the platform's message.
    (void)CreateFolders(std::filesystem::path(FileName).parent_path());
}
