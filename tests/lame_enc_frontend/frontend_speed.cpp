// How fast the front end runs: x-realtime per preset and mode on a minute of music-like input,
// and the cost of each stage per granule and channel. A program that prints; not a test.
//   lame_enc_frontend_speed [seconds]
//   lame_enc_frontend_speed --once stereo|joint [seconds]   one NORMAL pass, for counting
//                                                          instructions under callgrind
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "analysis.h"
#include "fft.h"
#include "mdct.h"
#include "polyphase.h"
#include "signals.h"

using namespace lame_enc;
using namespace lame_enc::frontend;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 44100;

// Best of five runs of `body`, in seconds.
double Best(const std::function<void()> &body) {
    // The huge start value loses to the first measured time, so the result is a real run. Other
    // work on the machine can only add time, which is why the smallest of the five is kept and not
    // the mean.
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

double RealtimeFactor(const AnalysisConfig &config, const std::vector<float> &left, const std::vector<float> &right) {
    const int granules = static_cast<int>(left.size()) / kGranuleSize;
    // The Analysis is built inside the timed body, so each of the five runs starts from fresh
    // state and pays for its setup once, spread over the whole signal.
    const double seconds = Best([&] {
        Analysis analysis(config);
        GranuleAnalysis out;
        for (int n = 0; n < granules; ++n) {
            // Both channels advance by the count taken from left, so right must be at least as
            // long.
            const float *pcm[2] = {left.data() + n * kGranuleSize, right.data() + n * kGranuleSize};
            analysis.Push(pcm, out);
        }
    });
    // Audio time over elapsed time: 4593 granules of 576 samples at 44100 Hz last about 60 s, so a
    // best run of 0.5 s gives a factor near 120.
    return granules * static_cast<double>(kGranuleSize) / kRate / seconds;
}

template <typename F>
double NanosecondsPerCall(int calls, F f) {
    // Timing a whole batch keeps the clock's own cost and resolution out of the figure: 20000
    // calls in 0.1 s give 0.1 * 1e9 / 20000 = 5000 ns.
    return Best([&] {
               for (int i = 0; i < calls; ++i) f();
           }) * 1e9 / calls;
}

}  // namespace

// Runs the same loop as RealtimeFactor, but untimed and unrepeated, so an instruction count covers
// one setup and one pass.
void OnePass(const AnalysisConfig &config, const std::vector<float> &left, const std::vector<float> &right) {
    Analysis analysis(config);
    GranuleAnalysis out;
    for (std::size_t n = 0; n < left.size() / kGranuleSize; ++n) {
        const float *pcm[2] = {left.data() + n * kGranuleSize, right.data() + n * kGranuleSize};
        analysis.Push(pcm, out);
    }
}

int main(int argc, char **argv) {
    // Requiring more than two arguments makes argv[2] valid where the mode is read below.
    const bool once = argc > 2 && std::string(argv[1]) == "--once";
    const int secondsArg = once ? 3 : 1;
    const double seconds = argc > secondsArg ? std::atof(argv[secondsArg]) : (once ? 2.612 : 60.0);
    // Dividing and multiplying back rounds down to whole granules: 60 s is 2646000 samples, which
    // becomes 4593 * 576 = 2645568.
    const int samples = static_cast<int>(seconds * kRate) / kGranuleSize * kGranuleSize;
    // The seeds differ, so the channels share their partials but not their noise, and the side
    // signal in joint mode is not silent.
    const auto left = signals::Music(samples, kRate, 1), right = signals::Music(samples, kRate, 2);
    if (once) {
        AnalysisConfig c;
        c.sampleRate = kRate;
        c.lowpassHz = 16000.0f;
        c.jointStereo = std::string(argv[2]) == "joint";
        OnePass(c, left, right);
        return 0;
    }

    std::printf("front end speed: %.0f s of music-like PCM, %d Hz stereo, one thread, best of 5\n", seconds, kRate);
    std::printf("  %-8s %14s %14s\n", "preset", "stereo x-rt", "joint x-rt");
    const struct {
        const char *name;
        Preset preset;
    } presets[] = {{"NORMAL", Preset::Normal}, {"LOW", Preset::Low}, {"HIGH", Preset::High}, {"VOICE", Preset::Voice}};
    for (const auto &p : presets) {
        AnalysisConfig c;
        c.sampleRate = kRate;
        c.preset = p.preset;
        c.lowpassHz = 16000.0f;
        const double stereo = RealtimeFactor(c, left, right);
        // Only this flag changes between the two measurements, so the columns differ by the cost
        // of joint stereo alone.
        c.jointStereo = true;
        const double joint = RealtimeFactor(c, left, right);
        std::printf("  %-8s %14.0f %14.0f\n", p.name, stereo, joint);
    }

    std::printf("stage costs per granule and channel (ns); 44.1 kHz stereo has 153 per second\n");
    PolyphaseAnalysis bank;
    SubbandGranule subbands;
    std::vector<float> pcm(left.begin(), left.begin() + kGranuleSize);
    std::printf("  polyphase analysis  %8.0f\n", NanosecondsPerCall(20000, [&] {
                    bank.Granule(pcm.data(), subbands);
                    // Each stage below feeds a trace of its output back into its input. The result
                    // is then used, so the calls can't be optimised away, and the 1e-9 factor
                    // leaves the input practically unchanged.
                    pcm[1] += subbands[3][4] * 1e-9f;
                }));
    Mdct mdct;
    MdctInput z{};
    // PCM serves as subband samples here, since only the time matters. It reads 36 * 32 = 1152
    // samples, so left must hold at least two granules.
    for (int n = 0; n < 36; ++n)
        for (int k = 0; k < 32; ++k) z[n][k] = left[n * 32 + k];
    float lines[576], shortLines[3][192];
    std::printf("  long MDCT           %8.0f\n", NanosecondsPerCall(20000, [&] {
                    mdct.Long(z, NORM_TYPE, lines);
                    z[0][0] += lines[5] * 1e-9f;
                }));
    std::printf("  short MDCT          %8.0f\n", NanosecondsPerCall(20000, [&] {
                    mdct.Short(z, shortLines);
                    z[0][0] += shortLines[1][5] * 1e-9f;
                }));
    RealFft fft(1024);
    std::vector<float> x(left.begin(), left.begin() + 1024), re(512), im(512);
    std::printf("  1024-point FFT      %8.0f\n", NanosecondsPerCall(20000, [&] {
                    fft.Forward(x.data(), re.data(), im.data());
                    x[0] += re[3] * 1e-9f;
                }));
    return 0;
}
