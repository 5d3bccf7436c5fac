// Where the program's own files lie. In a build folder or a copied folder everything is beside
// the executable; in an installed tree (bin/ beside lib/ and share/) libraries and modules
// are under ../lib/brisola and data under ../share/brisola.
#pragma once

#include <string>

// ProgramFolder ends with a separator, as ExtractFilePath gives it; Name may hold folders.
// The file beside the program when it is there, else the installed one when that is there,
// else the name beside the program (so a missing file is reported where it was first sought).
std::string ProgramLibraryFile(const std::string &ProgramFolder, const std::string &Name);
std::string ProgramDataFile(const std::string &ProgramFolder, const std::string &Name);

// True when the program stands in an installed tree (its data under ../share/brisola).
bool InInstalledTree(const std::string &ProgramFolder);
