// The ear: Hann-windowed FFT frames of 2048 with a hop of 1024; levels scaled so a full-scale
// sine reads 92 dB SPL; outer and middle ear as a frequency weighting; quarter-Bark bands from
// 80 Hz to 18 kHz with an internal noise floor; spreading across bands (27 dB/Bark downward, a
// level-dependent slope upward); forward masking as first-order smoothing over frames. The mask
// is the reference's excitation lowered by an offset (3 dB below 12 Bark, rising above); the
// noise is the difference of the two signals' weighted magnitude spectra. No delay of its own.
#include "ear_model.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "measure.h"

namespace perceptual {
namespace {

constexpr std::size_t kFft = 2048;
constexpr std::size_t kHop = kFft / 2;
constexpr double kFullScaleDbSpl = 92.0;
constexpr double kLowHz = 80.0;
constexpr double kHighHz = 18000.0;
constexpr double kBandBark = 0.25;
constexpr double kDisturbedDb = 1.5;
constexpr double kSilence = 1e-9;  // frame energy (full scale 1.0) below which nothing is heard

// Bark and HzOfBark are exact inverses, which lets the constructor lay out bands evenly in Bark
// and convert their edges back to Hz.
double Bark(double hz) { return 7.0 * std::asinh(hz / 650.0); }
double HzOfBark(double z) { return 650.0 * std::sinh(z / 7.0); }
double FromDb(double db) { return std::pow(10.0, db / 10.0); }

// outer and middle ear transfer, dB
double EarWeightDb(double hz) {
    // The floor of 20 Hz keeps the negative power finite as the frequency nears zero.
    const double k = std::max(hz, 20.0) / 1000.0;
    return -0.6 * 3.64 * std::pow(k, -0.8) + 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) -
           1e-3 * std::pow(k, 3.6);
}

// downward spreading per band step (power ratio)
const double kLowerStep = FromDb(-27.0 * kBandBark);

double UpperSlopeDb(double hz, double levelDb) { return std::max(24.0 + 230.0 / hz - 0.2 * levelDb, 4.0); }

}  // namespace

EarModel::EarModel(int rate) : rate_(rate), window_(kFft), earWeight_(kFft / 2 + 1) {
    // A full-scale sine centred on a bin peaks at kFft / 4 = 512 after a Hann window, so dividing
    // by that puts its peak at 92 dB.
    const double scale = std::pow(10.0, kFullScaleDbSpl / 20.0) / (kFft / 4.0);
    for (std::size_t i = 0; i < kFft; ++i)
        window_[i] = scale * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kFft));
    const double binHz = static_cast<double>(rate) / kFft;
    for (std::size_t i = 0; i < earWeight_.size(); ++i)
        earWeight_[i] = i == 0 ? 0.0 : FromDb(EarWeightDb(static_cast<double>(i) * binHz));

    const double zLow = Bark(kLowHz), zHigh = Bark(std::min(kHighHz, 0.5 * rate));
    // The cast drops a last band that would not fit whole; at 44.1 kHz this leaves 108 bands.
    const auto bands = static_cast<std::size_t>((zHigh - zLow) / kBandBark);
    for (std::size_t b = 0; b < bands; ++b) {
        const double z0 = zLow + static_cast<double>(b) * kBandBark, z1 = z0 + kBandBark;
        const double lo = HzOfBark(z0), hi = HzOfBark(z1), fc = HzOfBark(z0 + 0.5 * kBandBark);
        centreHz_.push_back(fc);
        centreBark_.push_back(z0 + 0.5 * kBandBark);
        internalNoise_.push_back(FromDb(1.456 * std::pow(fc / 1000.0, -0.8)));
        // The two branches meet at 12 Bark, where a quarter of the Bark value is also 3 dB; at 20
        // Bark the offset is 5 dB. It is stored as a power ratio below 1, ready to multiply the
        // excitation.
        maskOffset_.push_back(FromDb(-(centreBark_.back() <= 12.0 ? 3.0 : 0.25 * centreBark_.back())));
        // The time constant is 30 ms at 100 Hz and falls towards 8 ms at high frequencies. At 1
        // kHz it is 10.2 ms, which for a 23.2 ms hop at 44.1 kHz keeps about 0.10 of the previous
        // frame's value.
        const double tau = 0.008 + (100.0 / fc) * (0.030 - 0.008);
        smoothing_.push_back(std::exp(-static_cast<double>(kHop) / rate / tau));
        std::vector<Share> shares;
        for (std::size_t i = 1; i < earWeight_.size(); ++i) {
            // Each bin spans half a bin either side of its centre and is shared out by overlap, so
            // power at a band edge is split and not counted twice. At 44.1 kHz bin 4 covers 75.4
            // to 96.9 Hz, so the first band, starting at 80 Hz, takes about 0.78 of it.
            const double f0 = (static_cast<double>(i) - 0.5) * binHz, f1 = f0 + binHz;
            const double overlap = std::min(f1, hi) - std::max(f0, lo);
            if (overlap > 0) shares.push_back({i, overlap / binHz});
        }
        shares_.push_back(std::move(shares));
    }
}

// Yields one ear-weighted magnitude per bin; Group later sums squared values into bands. The
// weights are power ratios, hence the square root. Samples past the end of x count as zero.
void EarModel::BandPowers(const std::vector<double> &x, std::size_t begin, std::vector<double> &magnitude) const {
    std::vector<std::complex<double>> a(kFft);
    for (std::size_t i = 0; i < kFft; ++i) a[i] = begin + i < x.size() ? x[begin + i] * window_[i] : 0.0;
    stream_test::Fft(a);
    magnitude.resize(earWeight_.size());
    for (std::size_t i = 0; i < magnitude.size(); ++i) magnitude[i] = std::abs(a[i]) * std::sqrt(earWeight_[i]);
}

std::vector<double> EarModel::Group(const std::vector<double> &binPower) const {
    std::vector<double> out(shares_.size(), 0.0);
    for (std::size_t b = 0; b < shares_.size(); ++b)
        for (const Share &s : shares_[b]) out[b] += s.weight * binPower[s.bin];
    return out;
}

// Each band's power spread over its neighbours, normalised so a flat spectrum at 60 dB keeps
// its level.
std::vector<double> EarModel::Spread(const std::vector<double> &bandPower) const {
    const std::size_t n = bandPower.size();
    auto spreadAt = [&](const std::vector<double> &power, auto levelOf) {
        std::vector<double> out(n, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            // The upward slope depends on the level of the band that spreads, so it is worked out
            // once per source band.
            const double up = FromDb(-UpperSlopeDb(centreHz_[j], levelOf(j)) * kBandBark);
            double g = 1.0;
            for (std::size_t k = j; k < n; ++k, g *= up) out[k] += power[j] * g;
            g = kLowerStep;
            // Starts one band below j, since the upward loop has already added the band's own
            // power. Testing before the decrement lets the unsigned index stop at 0.
            for (std::size_t k = j; k-- > 0; g *= kLowerStep) out[k] += power[j] * g;
        }
        return out;
    };
    // Cached per thread, so concurrent calls need no lock, and shared by the models on that
    // thread. The band count suffices as the key because the bands start at a fixed frequency with
    // a fixed width; if the centres came to depend on anything else, the key would have to as
    // well.
    static thread_local std::vector<double> norm;
    if (norm.size() != n) norm = spreadAt(std::vector<double>(n, 1.0), [](std::size_t) { return 60.0; });
    std::vector<double> out = spreadAt(bandPower, [&](std::size_t j) { return 10.0 * std::log10(bandPower[j] + 1e-12); });
    for (std::size_t k = 0; k < n; ++k) out[k] /= norm[k];
    return out;
}

Distortion EarModel::Compare(const std::vector<double> &reference, const std::vector<double> &coded) const {
    const std::size_t length = std::min(reference.size(), coded.size());
    const std::size_t n = Bands();
    Distortion d;
    d.bandNmrDb.assign(n, 0.0);
    std::vector<double> smoothed(n, 0.0), refMag, codMag, ref2(earWeight_.size()), noise2(earWeight_.size());
    double sum = 0;
    std::size_t disturbed = 0;
    // Only whole frames count. A signal shorter than 2048 samples gives no frames, and the results
    // end at the -300 dB floor.
    for (std::size_t begin = 0; begin + kFft <= length; begin += kHop) {
        double energy = 0, codedEnergy = 0;
        for (std::size_t i = begin; i < begin + kFft; ++i) {
            energy += reference[i] * reference[i];
            codedEnergy += coded[i] * coded[i];
        }
        BandPowers(reference, begin, refMag);
        BandPowers(coded, begin, codMag);
        for (std::size_t i = 0; i < refMag.size(); ++i) {
            ref2[i] = refMag[i] * refMag[i];
            // Comparing magnitudes ignores pure phase changes: 10 against 9 gives a noise of 1
            // whatever their phases.
            noise2[i] = (refMag[i] - codMag[i]) * (refMag[i] - codMag[i]);
        }
        std::vector<double> excitation = Group(ref2);
        // Added before spreading, this floor also keeps the divisor of the noise-to-mask ratio
        // above zero in silent passages.
        for (std::size_t b = 0; b < n; ++b) excitation[b] += internalNoise_[b];
        excitation = Spread(excitation);
        for (std::size_t b = 0; b < n; ++b) {
            smoothed[b] = smoothing_[b] * smoothed[b] + (1 - smoothing_[b]) * excitation[b];
            // Taking the larger value lets the mask rise at once with a new sound but fade
            // gradually after it.
            excitation[b] = std::max(excitation[b], smoothed[b]);
        }
        // The skip follows the smoothing so that the mask goes on decaying through silence. Both
        // signals must be silent, so noise coded into a silent passage still counts.
        if (energy < kSilence && codedEnergy < kSilence) continue;
        const std::vector<double> noise = Group(noise2);
        double frame = 0, worst = 0;
        for (std::size_t b = 0; b < n; ++b) {
            const double r = noise[b] / (excitation[b] * maskOffset_[b]);
            frame += r;
            worst = std::max(worst, r);
            d.bandNmrDb[b] += r;
        }
        sum += frame / static_cast<double>(n);
        disturbed += worst > FromDb(kDisturbedDb) ? 1 : 0;
        ++d.frames;
    }
    const double frames = static_cast<double>(std::max<std::size_t>(d.frames, 1));
    // Ratios are averaged before the logarithm, so a few bad frames weigh heavily. The tiny addend
    // turns identical signals into -300 dB instead of minus infinity.
    d.nmrDb = 10.0 * std::log10(sum / frames + 1e-30);
    d.disturbedFrames = static_cast<double>(disturbed) / frames;
    for (double &b : d.bandNmrDb) b = 10.0 * std::log10(b / frames + 1e-30);
    return d;
}

}  // namespace perceptual
