#include "presets.h"

namespace lame_enc::frontend {

PresetParams ParamsFor(Preset preset) {
    PresetParams p{};
    p.tonalSnrDb = 18.0;
    p.noiseSnrDb = 6.0;
    p.shortSnrDb = 8.0;
    p.tonality = true;
    p.tonalityMaxHz = 16000.0;
    p.preEcho = true;
    p.shortModel = true;
    p.midSideModel = true;
    p.spreadFloorDb = -60.0;
    p.bassSnrDb = 24.0;
    p.fullScaleDb = 96.0;
    p.attackRatio = 7.0;
    p.attackFloorDb = -60.0;
    p.lowpassCapHz = 0.0f;
    switch (preset) {
    case Preset::Normal:
        break;
    case Preset::High:
        // Stricter masking, tonality over the whole band, attacks caught earlier.
        p.tonalSnrDb = 22.0;
        p.noiseSnrDb = 7.0;
        p.shortSnrDb = 10.0;
        p.tonalityMaxHz = 24000.0;
        p.attackRatio = 7.0;
        p.attackFloorDb = -66.0;
        break;
    case Preset::Low:
        // The cheap model: no tonality, no short or mid/side spectra, a narrow spreading.
        p.tonality = false;
        p.preEcho = false;
        p.shortModel = false;
        p.midSideModel = false;
        p.noiseSnrDb = 10.0;
        p.spreadFloorDb = -30.0;
        p.bassSnrDb = 16.0;
        p.attackRatio = 14.0;
        p.attackFloorDb = -54.0;
        break;
    case Preset::Voice:
        // Speech: harmonic, band-limited, few sharp attacks; keep the formant range clean.
        p.tonalSnrDb = 16.0;
        p.tonalityMaxHz = 8000.0;
        p.attackRatio = 16.0;
        p.lowpassCapHz = 11000.0f;
        break;
    }
    return p;
}

}  // namespace lame_enc::frontend
