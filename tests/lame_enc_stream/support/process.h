// Runs a program without a shell (argv as a list) and keeps what it printed; and a temporary
// folder per test that removes itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace stream_test {

struct ProgramResult {
    int exitCode = -1;   // -1: did not start or did not exit normally
    std::string output;  // stdout and stderr, in that order
};

ProgramResult RunProgram(const std::vector<std::string> &argv);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &Path() const { return path_; }
    std::filesystem::path File(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path &path, const void *data, std::size_t bytes);
std::string ReadText(const std::filesystem::path &path);

// Captures everything written to the process's standard error while it lives (the decoder
// library reports bitstream faults there and nowhere else).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    std::string Take();  // restores stderr and returns what was caught

private:
    int saved_ = -1;
    std::filesystem::path file_;
};

}  // namespace stream_test
