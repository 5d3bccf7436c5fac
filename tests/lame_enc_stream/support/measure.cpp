/*
 * Compares a source signal with its decoded copy in time and in frequency. Interleaved samples
 * first become doubles with full scale 1.0; BestLag then finds the decoder's delay, which
 * Correlation and SnrDb take as their lag. On the spectral side, AmplitudeSpectrum feeds
 * PowerSpectrum, whose averaged bins BandEnergies groups for BandwidthHz. The functions share no
 * state, but the frame length n must be a power of two wherever Fft is reached.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace stream_test {
namespace {

// Gives 1 for 0, leaves 4096 as it is and turns 5000 into 8192.
std::size_t NextPow2(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Four-term Blackman-Harris window, whose low side lobes keep a strong tone from hiding weak bins
// further off. Dividing by n, not n - 1, gives the periodic form that suits an FFT.
std::vector<double> Window(std::size_t n) {
    std::vector<double> w(n);
    const double a[] = {0.35875, 0.48829, 0.14128, 0.01168};
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        w[i] = a[0] - a[1] * std::cos(x) + a[2] * std::cos(2 * x) - a[3] * std::cos(3 * x);
    }
    return w;
}

}  // namespace

std::vector<double> ToDouble(const std::vector<std::int16_t> &interleaved, int channels, int channel) {
    std::vector<double> out(interleaved.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = interleaved[i * channels + channel] / 32768.0;
    return out;
}

std::vector<double> MonoMix(const std::vector<std::int16_t> &interleaved, int channels) {
    std::vector<double> out(interleaved.size() / static_cast<std::size_t>(channels), 0.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (int c = 0; c < channels; ++c) out[i] += interleaved[i * channels + c];
        // Dividing by the channel count as well makes this an average that cannot exceed full
        // scale: 16384 and 0 in stereo give 16384 / 65536 = 0.25.
        out[i] /= 32768.0 * channels;
    }
    return out;
}

// Forward transform in place, without scaling.
void Fft(std::vector<std::complex<double>> &a) {
    const std::size_t n = a.size();
    if (n & (n - 1)) throw std::invalid_argument("FFT size must be a power of two");
    // Puts the elements in bit-reversed order by counting j upwards from its top bit: for n = 8 it
    // runs 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k, w *= wl) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Cross-correlates through the FFT and returns the shift, from 0 to maxLag, at which decoded best
// matches source. Padding to at least twice the longer signal keeps shifts within that length from
// wrapping round.
long BestLag(const std::vector<double> &source, const std::vector<double> &decoded, long maxLag) {
    const std::size_t n = NextPow2(std::max(source.size(), decoded.size()) * 2);
    std::vector<std::complex<double>> a(n), b(n);
    std::copy(source.begin(), source.end(), a.begin());
    std::copy(decoded.begin(), decoded.end(), b.begin());
    Fft(a);
    Fft(b);
    // The final conjugate and the division by n are left out, since neither moves the peak of a
    // real correlation.
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::conj(b[i] * std::conj(a[i]));  // conj for an inverse by forward FFT
    Fft(b);
    long best = 0;
    double top = -1e300;
    for (long lag = 0; lag <= maxLag && static_cast<std::size_t>(lag) < n; ++lag) {
        const double v = b[static_cast<std::size_t>(lag)].real();
        // The strict comparison keeps the smallest lag among equal peaks.
        if (v > top) {
            top = v;
            best = lag;
        }
    }
    return best;
}

// Correlates over the overlap only. The inner min stops the unsigned subtraction from wrapping
// when lag exceeds the decoded length. In that case, or for a constant signal, the sum is 0 and
// the tiny term under the root makes the result 0.
double Correlation(const std::vector<double> &source, const std::vector<double> &decoded, long lag) {
    const std::size_t n =
        std::min(source.size(), decoded.size() - std::min<std::size_t>(decoded.size(), lag));
    double ms = 0, md = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ms += source[i];
        md += decoded[i + lag];
    }
    ms /= static_cast<double>(n);
    md /= static_cast<double>(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = source[i] - ms, y = decoded[i + lag] - md;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
    }
    return sxy / std::sqrt(sxx * syy + 1e-300);
}

double SnrDb(const std::vector<double> &source, const std::vector<double> &decoded, long lag) {
    const std::size_t n =
        std::min(source.size(), decoded.size() - std::min<std::size_t>(decoded.size(), lag));
    double signal = 0, error = 0;
    for (std::size_t i = 0; i < n; ++i) {
        signal += source[i] * source[i];
        const double e = source[i] - decoded[i + lag];
        error += e * e;
    }
    return Db(signal) - Db(error);
}

double RmsDb(const std::vector<double> &x, std::size_t begin, std::size_t end) {
    end = std::min(end, x.size());
    double e = 0;
    for (std::size_t i = begin; i < end; ++i) e += x[i] * x[i];
    // An empty range divides by 1 instead of 0.
    return Db(e / static_cast<double>(std::max<std::size_t>(1, end - begin)));
}

std::vector<double> AmplitudeSpectrum(const std::vector<double> &x, std::size_t begin, std::size_t n) {
    if (begin + n > x.size()) throw std::invalid_argument("spectrum frame beyond the signal");
    const auto w = Window(n);
    // A real sine splits its energy between a positive and a negative bin, so half the window's
    // sum makes a full-scale sine centred on a bin read 1.0.
    const double gain = std::accumulate(w.begin(), w.end(), 0.0) / 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = x[begin + i] * w[i];
    Fft(a);
    std::vector<double> mag(n / 2 + 1);
    for (std::size_t k = 0; k < mag.size(); ++k) mag[k] = std::abs(a[k]) / gain;
    return mag;
}

std::vector<double> PowerSpectrum(const std::vector<double> &x, std::size_t n) {
    std::vector<double> sum(n / 2 + 1, 0.0);
    std::size_t count = 0;
    // Frames overlap by half and an incomplete tail is ignored: 10000 samples with n = 4096 give
    // starts 0, 2048 and 4096. A signal shorter than n yields all zeros.
    for (std::size_t begin = 0; begin + n <= x.size(); begin += n / 2, ++count) {
        const auto mag = AmplitudeSpectrum(x, begin, n);
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += mag[k] * mag[k];
    }
    for (auto &v : sum) v /= static_cast<double>(std::max<std::size_t>(1, count));
    return sum;
}

// Leaves out the first and last bins so that both neighbours of the peak exist, then fits a
// parabola through the three logarithms. Logs of -2, 0 and -1 give 0.5 * -1 / -3, about 0.17 of a
// bin towards the higher side. Amplitude and power spectra give nearly the same answer, as
// squaring only doubles the logs.
double PeakHz(const std::vector<double> &spectrum, int rate, std::size_t n) {
    const auto k = static_cast<std::size_t>(std::max_element(spectrum.begin() + 1, spectrum.end() - 1) -
                                            spectrum.begin());
    const double a = std::log(spectrum[k - 1] + 1e-30), b = std::log(spectrum[k] + 1e-30),
                 c = std::log(spectrum[k + 1] + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    return (static_cast<double>(k) + offset) * rate / static_cast<double>(n);
}

std::vector<double> BandEnergies(const std::vector<double> &power, int rate, std::size_t n, double bandHz) {
    const double binHz = static_cast<double>(rate) / static_cast<double>(n);
    std::vector<double> bands(static_cast<std::size_t>(std::ceil(rate / 2.0 / bandHz)), 0.0);
    // Bin 0, the constant part, is skipped. The min catches the top bin when the bands divide
    // evenly: at 48000 Hz with 250 Hz bands it falls on index 96 of 96 and goes into band 95.
    for (std::size_t k = 1; k < power.size(); ++k)
        bands[std::min(bands.size() - 1, static_cast<std::size_t>(k * binHz / bandHz))] += power[k];
    return bands;
}

double BandwidthHz(const std::vector<double> &source, const std::vector<double> &decoded, int rate,
                   double dropDb) {
    constexpr std::size_t kN = 4096;
    constexpr double kBand = 250.0;
    const auto s = BandEnergies(PowerSpectrum(source, kN), rate, kN, kBand);
    const auto d = BandEnergies(PowerSpectrum(decoded, kN), rate, kN, kBand);
    const double sourceTop = *std::max_element(s.begin(), s.end());
    // Searches from the top down, so the first band that kept its level decides, and its upper
    // edge is returned: band 63 gives 64 * 250 = 16000 Hz. Averaged spectra are compared, so the
    // signals need no alignment first.
    for (std::size_t b = s.size(); b-- > 0;) {
        // bands where the source itself is near silent say nothing about the encoder
        if (Db(s[b]) < Db(sourceTop) - 60) continue;
        if (Db(d[b]) >= Db(s[b]) - dropDb) return static_cast<double>(b + 1) * kBand;
    }
    return 0.0;
}

}  // namespace stream_test
