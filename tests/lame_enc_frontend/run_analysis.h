// Runs the front end over whole signals and keeps every granule's analysis.
#pragma once

#include <vector>

#include "analysis.h"

namespace testing_frontend {

// One Analysis sees the whole signal, so state carries across granules. A trailing partial granule
// is dropped: 1200 samples give two pushes. Granules for which Push returns false are not stored,
// so the result can be shorter than the push count.
inline std::vector<lame_enc::GranuleAnalysis> Analyse(const lame_enc::AnalysisConfig &config,
                                                     const std::vector<float> &left,
                                                     const std::vector<float> &right = {}) {
    lame_enc::Analysis analysis(config);
    std::vector<lame_enc::GranuleAnalysis> out;
    const int granules = static_cast<int>(left.size()) / lame_enc::kGranuleSize;
    lame_enc::GranuleAnalysis g;
    for (int n = 0; n < granules; ++n) {
        // An empty right reuses left, keeping both pointers valid; otherwise it must be at least
        // as long as left.
        const float *pcm[2] = {left.data() + n * lame_enc::kGranuleSize,
                               (right.empty() ? left : right).data() + n * lame_enc::kGranuleSize};
        if (analysis.Push(pcm, g)) out.push_back(g);
    }
    return out;
}

inline lame_enc::AnalysisConfig Config(int rate, int channels, lame_enc::Preset preset = lame_enc::Preset::Normal,
                                       bool joint = false) {
    lame_enc::AnalysisConfig c;
    c.sampleRate = rate;
    c.channels = channels;
    c.jointStereo = joint;
    c.preset = preset;
    return c;
}

}  // namespace testing_frontend
