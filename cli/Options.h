// The converter's command line. Encoder options left out take the window's defaults (as after
// a start without a settings file), except the sample rate and mode, which follow the source.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LameCoder.h"
#include "NameTemplate.h"
#include "WaveInfo.h"

struct TagOptions {
    std::optional<std::string> Title, Artist, Album, Year, Track, Genre, Comment;
    std::vector<std::pair<std::string, std::string>> Free;  // -T NAME=VALUE, in order
    std::string Picture;                                    // --picture: a JPEG or PNG front cover
    bool Id3v1 = false;
    bool FromWave = true;                             // carry the source's tags over
    TTextCharset SourceCharset = TTextCharset::Auto;  // of INFO text that says none
};

// Share K of N (1 <= K <= N) of the sorted, de-duplicated inputs: those whose place in that
// order, counted from 0, is K - 1 modulo N.
struct Share {
    unsigned K = 1, N = 1;
    bool Whole() const { return N == 1; }
    std::string Text() const { return std::to_string(K) + "/" + std::to_string(N); }
};

// "K/N", or "auto": the share of a Slurm array task, from the environment Get reads.
Share ParseShare(const std::string &Text, const std::function<const char *(const char *)> &Get);

// --replaygain: none, each file's own values, or also its album's (the files of one folder).
enum class ReplayGainMode { None, Track, Album };

struct ConverterOptions {
    std::uint32_t Bitrate = 192;
    bool BitrateGiven = false;  // --bitrate was given: no rate rule moves it
    std::uint32_t MaxBitrate = 320;
    bool MaxBitrateGiven = false;
    bool VBR = false;
    std::int32_t VBRQuality = 0;
    std::optional<std::uint32_t>
        SampleRate;                 // unset: the source's own, or the MP3 rate nearest above (Rates.h)
    std::optional<TLameMode> Mode;  // unset: joint for two channels, mono for one
    MPEG_QUALITY Quality = HIGH_QUALITY;
    bool Copyright = false, Original = false, CRC = false, Private = false;
    bool InfoFrame = true;

    bool Raw = false;
    std::uint32_t RawRate = 44100;
    std::uint32_t RawChannels = 2;

    std::string Output;     // -o: one input's output; "-" is standard output
    std::string OutputDir;  // --output-dir
    std::string Base;       // --base: outputs keep each source's path below it under OutputDir
    std::optional<TNameTemplate> Name;                // --name: outputs named from their tags
    TNameCharset NameCharset = TNameCharset::Linux;  // --name-charset
    std::string Playlist;                             // --playlist: an M3U8 list of the outputs
    bool Force = false, Recursive = false, StopOnError = false;
    unsigned Jobs = 0;  // 0: one per CPU this process may use
    bool Quiet = false, Verbose = false;
    TagOptions Tags;
    ReplayGainMode ReplayGain = ReplayGainMode::None;
    bool NoCue = false;  // a disc image with a CUE sheet is converted as one file

    bool Help = false, Version = false;
    std::vector<std::string> Files;

    // Batch steps of a scheduler.
    std::string FilesFrom;       // --files-from: a list of inputs; "-" is standard input
    bool NullSeparated = false;  // -0: the list's names end with NUL, not a new line
    Share Shard;                 // --shard K/N; of 1 by default
    bool SkipExisting = false;
    std::string Report;                  // --report: JSON lines appended per file
    int FailedExit = 1;                  // --failed-exit: the status when the only failures are for good
    std::vector<std::string> RetryFrom;  // --retry-from: reports whose sources that may pass are inputs
    bool Summary = false;                // --summary: the FILEs are reports to count, nothing is converted
    bool Json = false;                   // --json: the summary as one JSON object
    bool DryRun = false;                 // --dry-run: what each input would come to; nothing written

    // An MP3 goes to standard output: -o -, or standard input without -o.
    bool WritesStandardOutput() const;
};

// A command line that cannot be understood or asks for what cannot be; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments without the program name. "--name=value" and "--name value" both work; "--" ends
// the options; "-" is standard input.
ConverterOptions ParseOptions(const std::vector<std::string> &Args);

// The text of --help.
std::string UsageText();
