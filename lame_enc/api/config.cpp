/*
 * Checks the record field by field and builds the settings in a local, copying them out only once
 * nothing can be refused any more, so a refusal leaves both outputs untouched. Structure, mode,
 * quality and rates are refused when out of range, whereas bitrates and VBR quality are moved to a
 * usable value.
 */
#include "config.h"

#include <algorithm>

namespace lame_enc {

std::uint32_t ReadConfig(const BE_CONFIG &c, EncoderSettings &out, int &inputRate) {
    if (c.dwConfig != BE_CONFIG_LAME || c.dwStructSize < kConfigBytesRead) return BE_ERR_INVALID_CONFIG;
    if (c.nMode < 0 || c.nMode > 3) return BE_ERR_INVALID_CONFIG;
    if (c.nQuality < 0 || c.nQuality > 3) return BE_ERR_INVALID_CONFIG;
    // The output keeps the input's rate unless another is asked for; then the input is resampled.
    const bool resample = c.dwReSampleRate != 0 && c.dwReSampleRate != c.dwSampleRate;
    // The input rate is range-checked only when resampling; otherwise it is also the output rate
    // and MakeStreamFormat judges it.
    if (resample && (c.dwSampleRate < kMinInputRate || c.dwSampleRate > kMaxInputRate))
        return BE_ERR_UNSUPPORTED_RATE;
    const std::uint32_t outputRate = resample ? c.dwReSampleRate : c.dwSampleRate;
    // Capped before the cast, since a huge unsigned value could turn negative as an int:
    // 4294967295 becomes 1000000.
    const int rate = static_cast<int>(std::min<std::uint32_t>(outputRate, 1000000));
    EncoderSettings s;
    if (!MakeStreamFormat(rate, c.nMode, s.format)) return BE_ERR_UNSUPPORTED_RATE;

    s.format.crc = c.bCRC != 0;
    s.format.copyright = c.bCopyright != 0;
    s.format.original = c.bOriginal != 0;
    s.format.privateBit = c.bPrivate != 0;
    const bool mpeg1 = s.format.mpeg1;
    auto kbps = [&](std::uint32_t v) { return NearestBitrate(mpeg1, static_cast<int>(std::min<std::uint32_t>(v, 100000))); };
    s.kbps = kbps(c.dwBitrate);
    s.vbr = c.bEnableVBR != 0;
    // The maximum never falls below the base rate, and without VBR the two are equal.
    s.maxKbps = s.vbr ? std::max(s.kbps, kbps(c.dwMaxBitrate)) : s.kbps;
    s.vbrQuality = std::clamp(c.nVBRQuality, 0, 9);
    s.infoTag = c.bWriteVBRHeader != 0;
    // Indexed directly by nQuality, so the order matters and the 0..3 check above keeps the index
    // in bounds.
    static constexpr Preset kPresets[4] = {Preset::Normal, Preset::Low, Preset::High, Preset::Voice};
    s.preset = kPresets[c.nQuality];
    out = s;
    inputRate = static_cast<int>(c.dwSampleRate);
    return BE_ERR_SUCCESSFUL;
}

}  // namespace lame_enc
