#include "EncodeSettings.h"

#include <algorithm>

#include "Rates.h"

namespace {

// With --vbr and no --bitrate the bit rate spans the whole range, from the lowest one up.
constexpr std::uint32_t LowestVbrBitrate = 32;

}  // namespace

EncodeSettings SettingsFor(const TWaveFormat &F, const ConverterOptions &O) {
    const bool VbrFromLowest = O.VBR && !O.BitrateGiven;
    if (!F.Wave)
        return {O.RawRate, O.Mode.value_or(O.RawChannels == 1 ? MONO : JSTEREO),
                VbrFromLowest ? LowestVbrBitrate : O.Bitrate};
    const TLameMode Mode = O.Mode.value_or(F.Channels == 1 ? MONO : JSTEREO);
    // The rate the audio was made at where the format records one (Opus decodes at 48 kHz).
    const std::uint32_t SourceRate = F.OriginalRate ? F.OriginalRate : F.SampleRate;
    const std::uint32_t Bitrate =
        VbrFromLowest ? LowestVbrBitrate
        : O.BitrateGiven || O.SampleRate
            ? O.Bitrate
            : DefaultBitrate(SourceRate, Mode == MONO ? 1 : 2, O.Quality == VOICE_QUALITY);
    return {O.SampleRate.value_or(Mp3RateFor(SourceRate)), Mode, Bitrate};
}

std::string SettingsText(const TWaveFormat &F, const ConverterOptions &O) {
    static constexpr const char *Modes[] = {"stereo", "joint", "dual", "mono"};
    static constexpr const char *Qualities[] = {"normal", "low", "high", "voice"};  // by MPEG_QUALITY
    const EncodeSettings S = SettingsFor(F, O);
    // As the library takes them: the nearest rate the stream can carry, the maximum at least
    // the minimum, the VBR quality within 0..9.
    const std::uint32_t Kbps = CarriedBitrate(S.Rate, S.Bitrate);
    std::string T = "bitrate=" + std::to_string(Kbps);
    // The VBR settings change nothing without --vbr.
    if (O.VBR)
        T += " vbr max-bitrate=" + std::to_string(std::max(Kbps, CarriedBitrate(S.Rate, O.MaxBitrate))) +
             " vbr-quality=" + std::to_string(std::clamp(O.VBRQuality, 0, 9));
    T += " sample-rate=" + std::to_string(S.Rate);
    const int Mode = static_cast<int>(S.Mode);
    T += " mode=" + std::string(Mode >= 0 && Mode < 4 ? Modes[Mode] : "?");
    const int Quality = static_cast<int>(O.Quality);
    T += " quality=" + std::string(Quality >= 0 && Quality < 4 ? Qualities[Quality] : "?");
    T += " copyright=" + std::to_string(O.Copyright) + " original=" + std::to_string(O.Original) +
         " crc=" + std::to_string(O.CRC) + " private=" + std::to_string(O.Private) +
         " info-frame=" + std::to_string(O.InfoFrame);
    // The loudness values are part of what the output says.
    if (O.ReplayGain != ReplayGainMode::None)
        T += std::string(" replaygain=") + (O.ReplayGain == ReplayGainMode::Track ? "track" : "album");
    // How headerless samples are read.
    if (!F.Wave)
        T += " raw-rate=" + std::to_string(O.RawRate) + " raw-channels=" + std::to_string(O.RawChannels);
    return T;
}

std::string WhyNotComparable(const std::string &Recorded) {
    for (const char *Named : {"=default", "=source"})
        if (Recorded.find(Named) != std::string::npos)
            return "its settings record (" + Recorded +
                   ") is of an older form that names defaults, not the values used, so it cannot be compared";
    return {};
}
