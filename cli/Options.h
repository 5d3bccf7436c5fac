// The converter's command line: one option per setting of the window, the window's defaults
// (as after a start without a settings file) for every option left out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "LameCoder.h"

struct ConverterOptions {
    std::uint32_t Bitrate = 192;
    std::uint32_t MaxBitrate = 320;
    bool VBR = false;
    std::int32_t VBRQuality = 0;
    std::uint32_t SampleRate = 44100;
    TLameMode Mode = STEREO;
    MPEG_QUALITY Quality = HIGH_QUALITY;
    bool Copyright = false, Original = false, CRC = false, Private = false;
    bool Help = false;
    std::vector<std::string> Files;
};

// A command line that cannot be understood; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments without the program name. "--name=value" and "--name value" both work; "--"
// ends the options.
ConverterOptions ParseOptions(const std::vector<std::string> &Args);

// Sets the component's properties the way the window does at the start of a run.
void ApplyOptions(const ConverterOptions &Options, TLameCoder &Coder);

// The text of --help.
std::string UsageText();
