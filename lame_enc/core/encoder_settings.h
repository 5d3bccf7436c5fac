// What a stream is asked to be, after the configuration record has been checked, and what each
// quality preset and VBR quality make of it (loop effort, bandwidth, noise target).
#pragma once

#include "analysis.h"
#include "backend/quant_loops.h"
#include "backend/stream_format.h"

namespace lame_enc {

struct EncoderSettings {
    StreamFormat format;
    int kbps = 128;     // CBR rate, or the VBR minimum
    int maxKbps = 128;  // VBR maximum
    bool vbr = false;
    int vbrQuality = 4;  // 0 best .. 9 smallest
    bool infoTag = false;
    Preset preset = Preset::Normal;
};

// Loop effort of the preset, and the per-band floor and ceiling (VBR: no floor).
LoopSettings LoopSettingsFor(const EncoderSettings &s);
// Lowpass for the stream (0: none).
float LowpassFor(const EncoderSettings &s);
// Threshold offset in dB: 0 for CBR, rising with the VBR quality number.
float ThresholdOffsetFor(const EncoderSettings &s);

}  // namespace lame_enc
