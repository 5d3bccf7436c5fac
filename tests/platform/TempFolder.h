// A fresh folder per test, removed with everything in it when the test ends.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TempFolder {
public:
    TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}
    // In another folder, e.g. one in memory for files that are big but sparse.
    explicit TempFolder(const std::filesystem::path &Base) {
        std::string Pattern = (Base / "brisola-XXXXXX").string();
        if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        FPath = Pattern;
    }
    // A program the test started may still be removing files of its own in the folder, which
    // makes one pass fail midway: try again for a while.
    ~TempFolder() {
        for (int Try = 0; Try < 200; ++Try) {
            std::error_code Ignored;
            std::filesystem::remove_all(FPath, Ignored);
            if (!std::filesystem::exists(FPath, Ignored)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &Path() const { return FPath; }
    std::string operator/(const std::string &Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

inline void WriteFileBytes(const std::string &Name, const std::vector<std::uint8_t> &Bytes) {
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Out) throw std::runtime_error("cannot write " + Name);
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string &Name) {
    std::ifstream In(Name, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Name);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}
