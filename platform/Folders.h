// Folders that survive a crash: a new name in a folder is on disk only once the folder itself
// is synced, a new folder only once its parent is.
#pragma once

#include <filesystem>
#include <string>

// Syncs a folder after a name in it was added or renamed. Gives 0, or the system's error of
// the sync. A file system that cannot sync folders at all (EINVAL, ENOTSUP), and a folder that
// cannot be opened for it, leave it to their own write-back and give 0.
[[nodiscard]] int SyncFolder(const std::string &Folder);

// Creates Folder and every missing folder above it, syncing the parent of each one made.
// Gives "" or why not: "cannot create folder <name>: <system text>", or "cannot sync folder
// <parent> after creating <name> in it: <system text>".
// Error, when given, gets the system's error of the failure.
[[nodiscard]] std::string CreateFolders(const std::filesystem::path &Folder, int *Error = nullptr);
