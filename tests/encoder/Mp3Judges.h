// Independent judges of an MP3 file: libmpg123 decodes it with resyncing turned off (a damaged
// frame is an error, not a skip), mp3val reports what it finds wrong.
#pragma once

#include <mpg123.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct Decoded {
    std::string Error;   // empty when every frame decoded cleanly
    long Rate = 0;
    int Channels = 0;
    std::size_t Frames = 0;  // decoded sample frames (per channel)
    off_t ReportedLength = -1;  // the length the decoder takes from the stream's own tag, if any
};

inline Decoded DecodeMp3(const std::string &Path) {
    Decoded Result;
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int Err = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> H(mpg123_new(nullptr, &Err), &mpg123_delete);
    if (!H) return {"mpg123_new failed"};
    mpg123_param(H.get(), MPG123_ADD_FLAGS, MPG123_NO_RESYNC | MPG123_QUIET, 0);
    if (mpg123_open(H.get(), Path.c_str()) != MPG123_OK) return {"cannot open: " + std::string(mpg123_strerror(H.get()))};
    int Encoding = 0;
    if (mpg123_getformat(H.get(), &Result.Rate, &Result.Channels, &Encoding) != MPG123_OK)
        Result.Error = "no format: " + std::string(mpg123_strerror(H.get()));
    Result.ReportedLength = mpg123_length(H.get());
    std::vector<unsigned char> Buffer(1 << 16);
    while (Result.Error.empty()) {
        std::size_t Done = 0;
        const int Rc = mpg123_read(H.get(), Buffer.data(), Buffer.size(), &Done);
        if (Result.Channels > 0) Result.Frames += Done / (2 * static_cast<std::size_t>(Result.Channels));
        if (Rc == MPG123_DONE) break;
        if (Rc == MPG123_NEW_FORMAT) continue;
        if (Rc != MPG123_OK) Result.Error = "decode error: " + std::string(mpg123_strerror(H.get()));
    }
    mpg123_close(H.get());
    return Result;
}

// The WARNING and ERROR lines of mp3val about the file; empty when it finds nothing wrong.
// A stream without ID3 tags is no fault: the program writes none.
inline std::string Mp3valProblems(const std::string &Path) {
    const std::string Command = "mp3val '" + Path + "' 2>&1";
    std::unique_ptr<FILE, decltype(&pclose)> Pipe(popen(Command.c_str(), "r"), &pclose);
    if (!Pipe) return "cannot run mp3val";
    std::string Problems, Line;
    bool SawInfo = false;
    for (int C; (C = std::fgetc(Pipe.get())) != EOF;) {
        if (C != '\n') {
            Line += static_cast<char>(C);
            continue;
        }
        const bool Problem = Line.rfind("WARNING", 0) == 0 || Line.rfind("ERROR", 0) == 0;
        if (Problem && Line.find("No supported tags") == std::string::npos) Problems += Line + "\n";
        if (Line.rfind("INFO", 0) == 0) SawInfo = true;
        Line.clear();
    }
    if (!SawInfo && Problems.empty()) return "mp3val said nothing about the file";
    return Problems;
}
