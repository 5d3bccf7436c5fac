// Where the settings file lives: config.ini beside the program when its folder can be written
// (a copy of the program in a folder of its own), else the user's configuration folder
// $XDG_CONFIG_HOME/brisola/config.ini (~/.config when the variable is unset, empty or not an
// absolute path), as for an installed program. An installed tree always takes the user's
// folder: root can write /usr/bin, but a settings file does not belong there.
#pragma once

#include <functional>
#include <string>

struct TSettingsPlaces {
    std::string XdgConfigHome;                                 // the variable's value, maybe empty
    std::string Home;                                          // $HOME
    std::function<bool(const std::string &Folder)> CanWrite;   // may files be created in Folder
    std::function<bool(const std::string &Folder)> Installed;  // is Folder the bin/ of an installed tree
};

// The places of the running process: its environment and access(2).
TSettingsPlaces CurrentSettingsPlaces();

// ProgramFolder ends with a separator, as ExtractFilePath gives it.
std::string SettingsFileName(const std::string &ProgramFolder,
                             const TSettingsPlaces &Places = CurrentSettingsPlaces());

// Creates the folders up to the settings file, so that the first save in the user's
// configuration folder can write it.
void CreateSettingsFolder(const std::string &FileName);
