// Run-time loading of shared libraries and the file name of the running program.
#pragma once

#include <string>

using HMODULE = void *;
using FARPROC = void *;

// Loads the library at exactly FileName (no search path is consulted when it contains a
// folder); null when it cannot be loaded.
HMODULE LoadLibrary(const std::string &FileName);
// The entry Name of Module; null when the module or the entry is missing.
FARPROC GetProcAddress(HMODULE Module, const char *Name);
void FreeLibrary(HMODULE Module);

// Full path of the running program's own executable; empty when the system cannot tell.
std::string GetModuleFileName();
