/*
 * Starts a program without a shell, lets it write stdout and stderr to two temporary files, waits
 * for it to end and then reads both back. Using files instead of pipes means the program can print
 * any amount without blocking on a reader. The stderr capture uses the same idea inside the test
 * process by pointing descriptor 2 at a file and later putting the saved descriptor back.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace stream_test {
namespace {

// mkstemp creates the file and fills in the X's in place, so the name is already taken on disk
// when returned; removing it is up to the caller.
std::filesystem::path UniqueTempFile(const char *stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string> &argv) {
    const auto out = UniqueTempFile("brisola-out"), err = UniqueTempFile("brisola-err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_TRUNC, 0);
    // These pointers borrow from argv, which must hold at least the program name; the null entry
    // ends the list for posix_spawnp.
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    ProgramResult r;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        // A program that exits with 3 gives 3; one killed by a signal keeps the -1.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.output = ReadText(out) + ReadText(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brisola-stream-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path &path, const void *data, std::size_t bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char *>(data), static_cast<std::streamsize>(bytes));
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadText(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

StderrCapture::StderrCapture() : file_(UniqueTempFile("brisola-stderr")) {
    // Flushing first sends text buffered earlier to the old stderr, not into the capture.
    std::fflush(stderr);
    saved_ = dup(2);
    const int fd = open(file_.c_str(), O_WRONLY | O_TRUNC);
    dup2(fd, 2);
    close(fd);
}

std::string StderrCapture::Take() {
    if (saved_ >= 0) {
        // Flush before switching back, or buffered text would miss the file. Setting saved_ to -1
        // lets the destructor call this again after a test already has.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    return ReadText(file_);
}

StderrCapture::~StderrCapture() {
    Take();
    std::error_code ec;
    std::filesystem::remove(file_, ec);
}

}  // namespace stream_test
