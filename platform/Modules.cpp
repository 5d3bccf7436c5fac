/*
 * Wraps dlopen, dlsym and dlclose so that empty or null arguments give null or do nothing, and
 * finds the running executable through /proc.
 */
#include "Modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

HMODULE LoadLibrary(const std::string &FileName) {
    if (FileName.empty()) return nullptr;
    return dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE Module, const char *Name) {
    if (!Module || !Name) return nullptr;
    return dlsym(Module, Name);
}

void FreeLibrary(HMODULE Module) {
    if (Module) dlclose(Module);
}

std::string GetModuleFileName() {
    // The link's length is not known in advance; grow until the name fits.
    std::vector<char> Buffer(256);
    for (;;) {
        const ssize_t Length = readlink("/proc/self/exe", Buffer.data(), Buffer.size());
        if (Length < 0) return {};
        // readlink cuts silently, so a result of exactly 256 bytes may be incomplete and is read
        // again with 512.
        if (static_cast<std::size_t>(Length) < Buffer.size())
            return std::string(Buffer.data(), static_cast<std::size_t>(Length));
        Buffer.resize(Buffer.size() * 2);
    }
}
