#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t Keep = TruePeak::Taps - 1;  // frames of history the taps reach back over
constexpr std::size_t Block = 16;                 // frames judged at a time whether to oversample

// The float sums and differences stray from the exact ones by some 16 roundings (1e-6) of the
// bound at most, so a bound raised by ten times that holds for what is computed too.
constexpr double Rounding = 1e-5;

using Floats16 = float __attribute__((vector_size(64)));

// The taps are symmetric: the half-way phase's mirror themselves, the quarter's are the three
// quarters' mirrored. With s = x[k] + x[11-k] and d = x[k] - x[11-k] of the six pairs, the
// half-way value is the half-way taps times s, and of the two quarters' values the larger in
// magnitude is |(sum of their taps) s| + |(their difference) d| (halved), one sum for both.
using Pairs = TruePeak::Pairs;

// The largest magnitude of the oversampled values between Floats interleaved values (Stride a
// frame) and those after them, sixteen at once. Every processor computes the same: products
// and sums in the same order, without fused steps.
__attribute__((target_clones("avx512f", "avx2", "default"))) float PhasesMost(const float *W, const Pairs &H,
                                                                              std::size_t Floats,
                                                                              std::size_t Stride) {
    Floats16 Most{};
    std::size_t q = 0;
    for (; q + 16 <= Floats; q += 16) {
        Floats16 M{}, S{}, D{};
        for (int k = 0; k < 6; ++k) {
            Floats16 A, B;
            std::memcpy(&A, W + q + static_cast<std::size_t>(k) * Stride, sizeof A);
            std::memcpy(&B, W + q + static_cast<std::size_t>(11 - k) * Stride, sizeof B);
            const Floats16 Both = A + B, Apart = A - B;
            M += H.Middle[k] * Both;
            S += H.Sum[k] * Both;
            D += H.Difference[k] * Apart;
        }
        M = M < 0 ? -M : M;
        const Floats16 Quarters = (S < 0 ? -S : S) + (D < 0 ? -D : D);
        Most = M > Most ? M : Most;
        Most = Quarters > Most ? Quarters : Most;
    }
    float Result = 0;
    for (int j = 0; j < 16; ++j) Result = std::max(Result, Most[j]);
    for (; q < Floats; ++q) {
        float M = 0, S = 0, D = 0;
        for (int k = 0; k < 6; ++k) {
            const float A = W[q + static_cast<std::size_t>(k) * Stride],
                        B = W[q + static_cast<std::size_t>(11 - k) * Stride];
            M += H.Middle[k] * (A + B);
            S += H.Sum[k] * (A + B);
            D += H.Difference[k] * (A - B);
        }
        Result = std::max({Result, std::abs(M), std::abs(S) + std::abs(D)});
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
      FFactor(Rate < 96000    ? 4
              : Rate < 192000 ? 2
                              : 1),
      FValues(Channels * Keep, 0.0f) {
    if (Channels < 1) throw std::invalid_argument("a true peak of no channels");
    // The taps of the value at n + Phase (0 < Phase < 1) from x[n - 5 + k].
    const auto TapsOf = [](double Phase) {
        std::array<double, Taps> H;
        for (int k = 0; k < Taps; ++k) {
            const double T = (Taps / 2 - 1 - k) + Phase;  // the distance from that value
            H[static_cast<std::size_t>(k)] =
                std::sin(M_PI * T) / (M_PI * T) * 0.5 * (1 + std::cos(M_PI * T / (Taps / 2)));
        }
        return H;
    };
    const std::array<double, Taps> Middle = TapsOf(0.5),
                                   Quarter = FFactor == 4 ? TapsOf(0.25) : std::array<double, Taps>{};
    double MiddleGain = 0, QuarterGain = 0;
    for (std::size_t k = 0; k < 6; ++k) {
        FPairs.Middle[k] = static_cast<float>(Middle[k]);
        FPairs.Sum[k] = static_cast<float>((Quarter[k] + Quarter[11 - k]) / 2);
        FPairs.Difference[k] = static_cast<float>((Quarter[k] - Quarter[11 - k]) / 2);
        // What the taps computed with are: the half-way ones twice, a quarter's the sum and
        // difference of those above (the other quarter's the same, mirrored).
        MiddleGain += 2 * std::abs(double{FPairs.Middle[k]});
        QuarterGain += std::abs(double{FPairs.Sum[k]} + FPairs.Difference[k]) +
                       std::abs(double{FPairs.Sum[k]} - FPairs.Difference[k]);
    }
    FBound = std::max({1.0, MiddleGain, QuarterGain}) * (1 + Rounding);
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
    for (std::size_t b = 0; FFactor > 1 && b < Outputs;) {
        if (!Reaches(b)) {
            ++b;
            continue;
        }
        std::size_t End = b + 1;
        while (End < Outputs && Reaches(End)) ++End;
        const std::size_t First = b * Block, Last = std::min(End * Block, Count);
        FPeak =
            std::max(FPeak, static_cast<double>(PhasesMost(W + First * C, FPairs, (Last - First) * C, C)));
        b = End;
    }
    std::copy(W + Count * C, W + Frames * C, W);
}

double TruePeak::Finish() {
    std::fill_n(Room(Taps / 2), Taps / 2 * Channels(), 0.0f);
    Add(Taps / 2);
    return FPeak;
}
