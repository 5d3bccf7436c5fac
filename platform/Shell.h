// Opening a file with the program the desktop associates with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Asks the desktop's opener to open Path. The result is not examined: nothing is reported
// when no program takes the file.
void ShellOpen(const std::string &Path);

// Who ShellOpen hands the path to; tests install their own. Returns the previous opener.
using TShellOpener = std::function<void(const std::string &Path)>;
TShellOpener SetShellOpener(TShellOpener Opener);

// Starts Program (looked up in PATH) with Args, each as one argument of its own, never
// through a shell, and does not wait for it.
void SpawnDetached(const std::string &Program, const std::vector<std::string> &Args);
