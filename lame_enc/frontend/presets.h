// What each quality preset changes in the front end.
#pragma once

#include "analysis.h"

namespace lame_enc::frontend {

struct PresetParams {
    // Masking offsets: a tonal masker masks noise this far below it, a noise masker this far.
    double tonalSnrDb;
    double noiseSnrDb;
    double shortSnrDb;      // short blocks, whose spectra are too coarse for tonality
    bool tonality;          // unpredictability from the last two long spectra; off: noise-like
    double tonalityMaxHz;   // above it, spectra count as noise-like
    bool preEcho;           // limit long thresholds by the previous granules' thresholds
    bool shortModel;        // short blocks get their own FFTs; off: the plain threshold
    bool midSideModel;      // mid/side get their own model with the MLD safeguard; off: plain
    double spreadFloorDb;   // spreading below this level is dropped (cheaper when higher)
    double bassSnrDb;       // least signal-to-mask ratio at 0 Bark (3 dB less per Bark)
    double fullScaleDb;     // level of a full-scale sine in dB SPL, for the absolute threshold
    double attackRatio;     // energy jump of the high-passed signal that counts as an attack
    double attackFloorDb;   // sub-block energies below this never count (re full scale)
    float lowpassCapHz;     // 0: none; otherwise the lowpass never lies above it
};

PresetParams ParamsFor(Preset preset);

}  // namespace lame_enc::frontend
