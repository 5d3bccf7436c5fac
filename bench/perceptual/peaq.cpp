/*
 * Prepares signals for GstPEAQ and reads the grade back from its printed output. To48k and
 * WriteF32 make the raw files, and Odg builds a gst-launch-1.0 command line around them and has
 * Run execute it. The format Odg declares must match what those two write: 48 kHz, interleaved
 * 32-bit float.
 */
#include "peaq.h"

#include <soxr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace perceptual {
namespace {

constexpr const char *kDefaultPlugin = "/tmp/gstpeaq/lib/gstreamer-1.0/libgstpeaq.so";
constexpr double kPlaybackLevelDb = 92.0;  // dB SPL for full scale

// Runs argv with stdout and stderr into one pipe; returns the exit status and the output.
std::pair<int, std::string> Run(const std::vector<std::string> &args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        // Odg searches the output for an English phrase and parses a number with a decimal point,
        // so the child must not use the user's locale.
        setenv("LC_ALL", "C", 1);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, and 127 is the shell's status for a command not found.
        _exit(127);
    }
    // While the parent holds a write end itself, read would never report the end of the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // The pipe is drained before waitpid, because a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

Float48k To48k(const stream_test::Pcm &pcm) {
    const auto ch = static_cast<std::size_t>(pcm.channels);
    std::vector<float> in(pcm.values.size());
    std::transform(pcm.values.begin(), pcm.values.end(), in.begin(), [](std::int16_t v) { return v / 32768.0f; });
    Float48k out{pcm.channels, {}};
    if (pcm.rate == 48000) {
        out.values = std::move(in);
        return out;
    }
    const std::size_t frames = pcm.Frames();
    // One second at 44100 Hz needs 48000 frames; the division rounds down, and 16 spare frames
    // leave room for that. The surplus is cut off once done is known.
    out.values.resize((frames * 48000 / static_cast<std::size_t>(pcm.rate) + 16) * ch);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t done = 0;
    const soxr_error_t error = soxr_oneshot(pcm.rate, 48000, static_cast<unsigned>(ch), in.data(), frames, nullptr,
                                            out.values.data(), out.values.size() / ch, &done, nullptr, &quality, nullptr);
    if (error) throw std::runtime_error(std::string("resampling to 48 kHz failed: ") + error);
    out.values.resize(done * ch);
    // The resampling filter can overshoot full scale near loud peaks.
    for (float &v : out.values) v = std::clamp(v, -1.0f, 1.0f);
    return out;
}

void WriteF32(const std::string &path, const Float48k &x) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(x.values.data()), static_cast<std::streamsize>(x.values.size() * sizeof(float)));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<Peaq> Peaq::Find() {
    const char *env = std::getenv("PEAQ");
    // An empty PEAQ counts as unset.
    std::string plugin = env && *env ? env : kDefaultPlugin;
    if (!std::filesystem::is_regular_file(plugin)) return std::nullopt;
    return Peaq(std::move(plugin));
}

double Peaq::Odg(const std::string &refF32, const std::string &testF32, int channels) const {
    const std::string caps = "use-sink-caps=false format=pcm pcm-format=f32le sample-rate=48000 num-channels=" +
                             std::to_string(channels);
    std::vector<std::string> args{"gst-launch-1.0", "-q", "--gst-plugin-load=" + plugin_, "peaq", "name=peaq"};
    char level[32];
    std::snprintf(level, sizeof level, "playback-level=%.1f", kPlaybackLevelDb);
    args.push_back(level);
    for (const auto &[file, pad] : {std::pair{refF32, "peaq.ref"}, std::pair{testF32, "peaq.test"}}) {
        args.push_back("filesrc");
        args.push_back("location=" + file);
        args.push_back("!");
        args.push_back("rawaudioparse");
        // No shell splits the command line, so each property has to become an argument of its own.
        for (std::size_t at = 0, next; at < caps.size(); at = next + 1) {
            next = caps.find(' ', at);
            if (next == std::string::npos) next = caps.size();
            args.push_back(caps.substr(at, next - at));
        }
        for (const char *a : {"!", "audioconvert", "!", pad}) args.push_back(a);
    }
    const auto [status, out] = Run(args);
    const std::string key = "Objective Difference Grade:";
    // Takes the last match, in case the phrase occurs earlier in the output; stod then skips the
    // blanks and stops after the number.
    const std::size_t at = out.rfind(key);
    if (status != 0 || at == std::string::npos)
        throw std::runtime_error("GstPEAQ gave no grade (status " + std::to_string(status) + "):\n" + out);
    return std::stod(out.substr(at + key.size()));
}

}  // namespace perceptual
