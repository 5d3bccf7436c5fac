#include "judges.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "process.h"

namespace stream_test {
namespace {

long NumberAfter(const std::string &text, const std::string &key) {
    const auto at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

std::filesystem::path SharedDir() {
    const char *dir = std::getenv("BRISOLA_SHARED_DIR");
    std::filesystem::path p = dir ? dir : BRISOLA_SHARED_DIR_DEFAULT;
    if (!std::filesystem::exists(p / "tools" / "mp3frames.py"))
        throw std::runtime_error("shared tools not found in " + p.string());
    return p;
}

Mp3valVerdict RunMp3val(const std::filesystem::path &file) {
    const ProgramResult r = RunProgram({"mp3val", file.string()});
    Mp3valVerdict v;
    v.report = r.output;
    v.clean = r.exitCode == 0 && r.output.find("Done!") != std::string::npos;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // A stream of ours carries no ID3 tag; mp3val warns about that for every such file.
        if (line.find("No supported tags") != std::string::npos) continue;
        // a heuristic for telling audio from other files, not a fault of a short stream
        if (line.find("Too few MPEG frames") != std::string::npos) continue;
        if (line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0) v.clean = false;
    }
    return v;
}

MediaInfo RunMediaInfo(const std::filesystem::path &file) {
    const ProgramResult r =
        RunProgram({"mediainfo", "--Inform=Audio;%Duration%|%SamplingCount%|%FrameCount%|%BitRate_Mode%",
                    file.string()});
    MediaInfo m;
    m.raw = r.output;
    std::istringstream fields(r.output);
    std::string duration, samples, frames, mode;
    if (r.exitCode != 0 || !std::getline(fields, duration, '|') || !std::getline(fields, samples, '|') ||
        !std::getline(fields, frames, '|') || !std::getline(fields, mode))
        return m;
    m.ok = !duration.empty();
    m.durationMs = duration.empty() ? -1 : std::strtod(duration.c_str(), nullptr);
    m.samplingCount = samples.empty() ? -1 : std::strtol(samples.c_str(), nullptr, 10);
    m.frameCount = frames.empty() ? -1 : std::strtol(frames.c_str(), nullptr, 10);
    m.bitRateMode = mode;
    return m;
}

std::string FrameWalk::Field(const std::string &key) const {
    const std::string quoted = "\"" + key + "\": ";
    const auto at = json.find(quoted);
    if (at == std::string::npos) return {};
    auto begin = at + quoted.size(), end = begin;
    int depth = 0;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
    }
    return json.substr(begin, end - begin);
}

FrameWalk RunMp3Frames(const std::filesystem::path &file, const std::map<std::string, std::string> &expect) {
    std::vector<std::string> argv = {"python3", (SharedDir() / "tools" / "mp3frames.py").string(),
                                     file.string()};
    if (!expect.empty()) {
        argv.push_back("--expect");
        for (const auto &[k, v] : expect) argv.push_back(k + "=" + v);
    }
    const ProgramResult r = RunProgram(argv);
    FrameWalk w;
    w.ok = r.exitCode == 0;
    w.json = r.output;
    w.frames = NumberAfter(r.output, "\"frames\": ");
    const auto tag = r.output.find("\"xing\": {");
    if (tag != std::string::npos) w.tagFrames = NumberAfter(r.output.substr(tag), "\"frames\": ");
    return w;
}

}  // namespace stream_test
