#include "Options.h"

#include <charconv>
#include <limits>
#include <map>
#include <optional>

namespace {

template <typename T>
T Number(const std::string &Option, const std::string &Text, T Low, T High) {
    T Value{};
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value < Low || Value > High)
        throw UsageError("invalid value for " + Option + ": \"" + Text + "\"");
    return Value;
}

template <typename T>
T Choice(const std::string &Option, const std::string &Text, const std::map<std::string, T> &Choices) {
    const auto It = Choices.find(Text);
    if (It == Choices.end()) throw UsageError("invalid value for " + Option + ": \"" + Text + "\"");
    return It->second;
}

bool *Flag(ConverterOptions &O, const std::string &Name) {
    const std::map<std::string, bool ConverterOptions::*> Flags = {
        {"--vbr", &ConverterOptions::VBR},         {"--copyright", &ConverterOptions::Copyright},
        {"--original", &ConverterOptions::Original}, {"--crc", &ConverterOptions::CRC},
        {"--private", &ConverterOptions::Private}, {"--help", &ConverterOptions::Help},
    };
    const auto It = Flags.find(Name);
    return It == Flags.end() ? nullptr : &(O.*(It->second));
}

bool TakesValue(const std::string &Name) {
    for (const char *Known : {"--bitrate", "--max-bitrate", "--vbr-quality", "--sample-rate", "--mode", "--quality"})
        if (Name == Known) return true;
    return false;
}

void SetValue(ConverterOptions &O, const std::string &Name, const std::string &Value) {
    constexpr auto Max32 = std::numeric_limits<std::uint32_t>::max();
    if (Name == "--bitrate") O.Bitrate = Number<std::uint32_t>(Name, Value, 1, Max32);
    else if (Name == "--max-bitrate") O.MaxBitrate = Number<std::uint32_t>(Name, Value, 1, Max32);
    else if (Name == "--vbr-quality") O.VBRQuality = Number<std::int32_t>(Name, Value, 0, 9);
    else if (Name == "--sample-rate") O.SampleRate = Number<std::uint32_t>(Name, Value, 1, Max32);
    else if (Name == "--mode")
        O.Mode = Choice<TLameMode>(Name, Value, {{"stereo", STEREO}, {"joint", JSTEREO}, {"dual", DUALCHANNEL},
                                                 {"mono", MONO}});
    else
        O.Quality = Choice<MPEG_QUALITY>(Name, Value, {{"high", HIGH_QUALITY}, {"normal", NORMAL_QUALITY},
                                                       {"low", LOW_QUALITY}, {"voice", VOICE_QUALITY}});
}

}  // namespace

ConverterOptions ParseOptions(const std::vector<std::string> &Args) {
    ConverterOptions O;
    bool OptionsEnded = false;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string &Arg = Args[i];
        if (OptionsEnded || Arg.size() < 2 || Arg.rfind("--", 0) != 0) {
            if (!OptionsEnded && Arg.size() > 1 && Arg[0] == '-') throw UsageError("unknown option " + Arg);
            O.Files.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        const auto Equals = Arg.find('=');
        const std::string Name = Arg.substr(0, Equals);
        if (bool *F = Flag(O, Name)) {
            if (Equals != std::string::npos) throw UsageError("option " + Name + " takes no value");
            *F = true;
            continue;
        }
        if (!TakesValue(Name)) throw UsageError("unknown option " + Name);
        if (Equals != std::string::npos) SetValue(O, Name, Arg.substr(Equals + 1));
        else if (i + 1 < Args.size()) SetValue(O, Name, Args[++i]);
        else throw UsageError("option " + Name + " needs a value");
    }
    if (!O.Help && O.Files.empty()) throw UsageError("no input files");
    return O;
}

void ApplyOptions(const ConverterOptions &O, TLameCoder &Coder) {
    auto Long = [](bool B) { return B ? LongTrue : LongFalse; };
    Coder.SetPrivate(Long(O.Private));
    Coder.SetCRC(Long(O.CRC));
    Coder.SetCopyright(Long(O.Copyright));
    Coder.SetOriginal(Long(O.Original));
    Coder.SetEnableVBR(Long(O.VBR));
    Coder.SetSampleRate(O.SampleRate);
    Coder.SetMaxBitrate(O.MaxBitrate);
    Coder.SetBitrate(O.Bitrate);
    Coder.SetQuality(O.Quality);
    Coder.SetMode(O.Mode);
    Coder.SetVBRQuality(O.VBRQuality);
}

std::string UsageText() {
    return R"(Usage: brisola-cli [options] FILE...

Converts WAVE files (16-bit PCM) and raw 16-bit PCM files into MP3 files, one after
another. Each output lies beside its source: the last four characters of the name are
replaced by ".mp3" (song.wav gives song.mp3). An existing output file is overwritten.

Options (the defaults are those of the window without a settings file):
  --bitrate N        bit rate in kbit/s; the minimum with --vbr (default 192)
  --max-bitrate N    maximum bit rate in kbit/s with --vbr (default 320)
  --vbr              variable bit rate
  --vbr-quality N    0 (best) to 9 (smallest files) with --vbr (default 0)
  --sample-rate N    sample rate of the input in Hz (default 44100)
  --mode M           stereo, joint, dual or mono (default stereo); raw input is read
                     as one channel with mono and as two channels otherwise
  --quality Q        high, normal, low or voice (default high)
  --copyright        set the copyright bit
  --original         set the original bit
  --crc              protect each frame with a CRC
  --private          set the private bit
  --help             show this text
  --                 every argument after it is a file

Ctrl-C stops after the chunk in hand; the file in hand is then left incomplete.
Exit status: 0 when every file was converted, 1 on an error, 2 on a bad command line,
130 when stopped.
)";
}
