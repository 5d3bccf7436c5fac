/*
 * Runs external programs on a file and boils their output down to small verdict records. Each
 * function builds an argument list, passes it to RunProgram and reads the exit code and text that
 * come back. The raw output is kept in the record, so a failing test can show what the tool said.
 */
#include "judges.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "process.h"

namespace stream_test {

Mp3valVerdict RunMp3val(const std::filesystem::path &file) {
    const ProgramResult r = RunProgram({"mp3val", file.string()});
    Mp3valVerdict v;
    v.report = r.output;
    // Both signs are required, and the scan below can only take the verdict back, never restore
    // it.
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
    // The fields arrive in the order of the format string: "1044|46080|40|CBR" gives 1044 ms,
    // 46080 samples, 40 frames and CBR. The last is read up to the line end, so no newline sticks
    // to it. If a field is missing, the record goes back with ok false and just the raw text.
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

OutsideVerdict RunOutsideFrameWalker(const std::filesystem::path &file,
                                     const std::map<std::string, std::string> &expect) {
    OutsideVerdict v;
    const std::filesystem::path walker = BRISOLA_OUTSIDE_FRAME_WALKER;
    if (walker.empty() || !std::filesystem::exists(walker)) {
        v.output = "no outside frame walker given (BRISOLA_SHARED_DIR)";
        return v;
    }
    std::vector<std::string> argv = {"python3", walker.string(), file.string()};
    if (!expect.empty()) {
        // One option introduces all the pairs, and it is left out when nothing is expected.
        argv.push_back("--expect");
        for (const auto &[k, value] : expect) argv.push_back(k + "=" + value);
    }
    const ProgramResult r = RunProgram(argv);
    v.ran = true;
    v.ok = r.exitCode == 0;
    v.output = r.output;
    return v;
}

}  // namespace stream_test
