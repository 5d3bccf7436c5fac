// A listener's ear in the manner of the FFT model of objective audio quality measures: the
// reference and the coded signal pass through the same ear, and the coded signal's error is
// compared with what the reference masks. Our own constants; nothing is shared with the encoder's
// psychoacoustic model.
#pragma once

#include <cstddef>
#include <vector>

namespace perceptual {

// One channel's verdict over the whole signal.
struct Distortion {
    double nmrDb = 0;            // 10 log10 of the mean over frames of the band-mean noise/mask
    double disturbedFrames = 0;  // fraction of frames whose worst band exceeds the mask by 1.5 dB
    std::size_t frames = 0;      // frames that carried signal (silent frames are skipped)
    std::vector<double> bandNmrDb;  // per band, 10 log10 of the mean over frames
};

class EarModel {
public:
    explicit EarModel(int rate);
    // reference and coded, aligned, full scale 1.0; the shorter length counts
    Distortion Compare(const std::vector<double> &reference, const std::vector<double> &coded) const;
    std::size_t Bands() const { return centreHz_.size(); }
    double BandCentreHz(std::size_t band) const { return centreHz_[band]; }

private:
    struct Share {
        std::size_t bin;
        double weight;
    };
    void BandPowers(const std::vector<double> &x, std::size_t begin, std::vector<double> &magnitude) const;
    std::vector<double> Group(const std::vector<double> &binPower) const;
    std::vector<double> Spread(const std::vector<double> &bandPower) const;

    int rate_;
    std::vector<double> window_;
    std::vector<double> earWeight_;  // per bin, power
    std::vector<double> centreHz_, centreBark_, internalNoise_, maskOffset_, smoothing_;
    std::vector<std::vector<Share>> shares_;  // bins feeding each band
};

}  // namespace perceptual
