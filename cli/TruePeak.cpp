#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t Keep = TruePeak::Taps - 1;  // frames of history the taps reach back over
constexpr std::size_t Block = 16;                 // frames judged at a time whether to oversample

// The float sums of 12 products stray from the exact ones by less than this share of the
// products' magnitudes, so a bound raised by it holds for what is computed too.
constexpr double Rounding = 1e-6;

using Floats16 = float __attribute__((vector_size(64)));

// The largest magnitude of the oversampled values between Floats interleaved values (Stride a
// frame) and those after them: the three phases a value at a time, sixteen at once. Every
// processor computes the same: products and sums in the same order, without fused steps.
__attribute__((target_clones("avx512f", "avx2", "default"))) float PhasesMost(const float *W, const float *H,
                                                                              std::size_t Floats,
                                                                              std::size_t Stride) {
    constexpr int T = TruePeak::Taps;
    Floats16 Most{};
    std::size_t q = 0;
    for (; q + 16 <= Floats; q += 16) {
        Floats16 A{}, B{}, C{};
        for (int k = 0; k < T; ++k) {
            Floats16 X;
            std::memcpy(&X, W + q + static_cast<std::size_t>(k) * Stride, sizeof X);
            A += H[k] * X;
            B += H[T + k] * X;
            C += H[2 * T + k] * X;
        }
        A = A < 0 ? -A : A;
        B = B < 0 ? -B : B;
        C = C < 0 ? -C : C;
        Most = A > Most ? A : Most;
        Most = B > Most ? B : Most;
        Most = C > Most ? C : Most;
    }
    float Result = 0;
    for (int j = 0; j < 16; ++j) Result = std::max(Result, Most[j]);
    for (; q < Floats; ++q)
        for (int p = 0; p < 3; ++p) {
            float Sum = 0;
            for (int k = 0; k < T; ++k) Sum += H[p * T + k] * W[q + static_cast<std::size_t>(k) * Stride];
            Result = std::max(Result, std::abs(Sum));
        }
    return Result;
}

// The largest magnitude in each block of frames, and of all.
__attribute__((target_clones("avx512f", "avx2", "default"))) float BlockMaxima(const float *W,
                                                                               std::size_t Frames,
                                                                               std::size_t Channels,
                                                                               float *Most) {
    const std::size_t Whole = Frames / Block, Floats = Block * Channels;
    Floats16 All{};
    for (std::size_t b = 0; b < Whole; ++b) {
        Floats16 M{};
        for (std::size_t q = 0; q < Floats; q += 16) {
            Floats16 X;
            std::memcpy(&X, W + b * Floats + q, sizeof X);
            X = X < 0 ? -X : X;
            M = X > M ? X : M;
        }
        float Largest = 0;
        for (int j = 0; j < 16; ++j) Largest = std::max(Largest, M[j]);
        Most[b] = Largest;
        All = M > All ? M : All;
    }
    float Result = 0;
    for (int j = 0; j < 16; ++j) Result = std::max(Result, All[j]);
    if (Whole * Block < Frames) {
        float Largest = 0;
        for (std::size_t i = Whole * Floats; i < Frames * Channels; ++i)
            Largest = std::max(Largest, std::abs(W[i]));
        Most[Whole] = Largest;
        Result = std::max(Result, Largest);
    }
    return Result;
}

}  // namespace

TruePeak::TruePeak(int Channels, std::uint32_t Rate)
    : FChannels(Channels),
      FPhases(Rate < 96000    ? 3
              : Rate < 192000 ? 1
                              : 0),
      FValues(Channels * Keep, 0.0f) {
    if (Channels < 1) throw std::invalid_argument("a true peak of no channels");
    const int Factor = FPhases + 1;
    for (int p = 1; p < Factor; ++p) {
        std::array<float, Taps> &H = FTaps[static_cast<std::size_t>(p - 1)];
        double Gain = 0;
        for (int k = 0; k < Taps; ++k) {
            // The value at n + p/F from x[n - 5 + k]: its distance from that value.
            const double T = (Taps / 2 - 1 - k) + static_cast<double>(p) / Factor;
            const double Sinc = std::sin(M_PI * T) / (M_PI * T);
            H[static_cast<std::size_t>(k)] =
                static_cast<float>(Sinc * 0.5 * (1 + std::cos(M_PI * T / (Taps / 2))));
            Gain += std::abs(H[static_cast<std::size_t>(k)]);
        }
        FBound = std::max(FBound, Gain);
    }
    FBound *= 1 + Rounding;
}

float *TruePeak::Room(std::size_t Count) {
    const std::size_t Need = (Keep + Count) * Channels();
    if (FValues.size() < Need) FValues.resize(Need);
    return FValues.data() + Keep * Channels();
}

// A stretch of outputs is oversampled only where its values could exceed the peak so far: an
// output is a sum of taps times values, at most FBound times the largest of the values under
// its taps, and those of a block's outputs lie within the block and the next.
void TruePeak::Add(std::size_t Count) {
    if (Count == 0) return;
    const std::size_t C = Channels(), Frames = Keep + Count, Blocks = (Frames + Block - 1) / Block;
    float *W = FValues.data();
    FMost.resize(Blocks);
    FPeak = std::max(FPeak, static_cast<double>(BlockMaxima(W, Frames, C, FMost.data())));
    const std::size_t Outputs = (Count + Block - 1) / Block;
    const auto Reaches = [&](std::size_t b) {
        const float Under = b + 1 < Blocks ? std::max(FMost[b], FMost[b + 1]) : FMost[b];
        return Under * FBound > FPeak;
    };
    for (std::size_t b = 0; FPhases > 0 && b < Outputs;) {
        if (!Reaches(b)) {
            ++b;
            continue;
        }
        std::size_t End = b + 1;
        while (End < Outputs && Reaches(End)) ++End;
        const std::size_t First = b * Block, Last = std::min(End * Block, Count);
        FPeak = std::max(
            FPeak, static_cast<double>(PhasesMost(W + First * C, FTaps[0].data(), (Last - First) * C, C)));
        b = End;
    }
    std::copy(W + Count * C, W + Frames * C, W);
}

double TruePeak::Finish() {
    std::fill_n(Room(Taps / 2), Taps / 2 * Channels(), 0.0f);
    Add(Taps / 2);
    return FPeak;
}
