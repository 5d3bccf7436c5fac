#include "HalfBandDecimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

double BesselI0(double X) {
    double Sum = 1, Term = 1;
    for (int k = 1; k < 64 && Term > 1e-17 * Sum; ++k) {
        Term *= (X / (2 * k)) * (X / (2 * k));
        Sum += Term;
    }
    return Sum;
}

// A half-band filter's taps at the offsets 1, 3, ..., 2 Pairs - 1 (each the same at its
// negative; the middle tap is a half, those at other even offsets zero): the sinc cut at a
// quarter of the rate under a Kaiser window reaching to 2 Pairs + 1, the whole summing to one.
// The pairs and betas below were chosen by computing the response of the float taps.
std::vector<float> HalfBandTaps(int Pairs, double Beta) {
    std::vector<double> Taps;
    double Sum = 0;
    for (int k = 0; k < Pairs; ++k) {
        const double Offset = 2 * k + 1, Reach = Offset / (2 * Pairs + 1);
        const double Sinc = std::sin(M_PI * Offset / 2) / (M_PI * Offset);
        Taps.push_back(Sinc * BesselI0(Beta * std::sqrt(1 - Reach * Reach)) / BesselI0(Beta));
        Sum += 2 * Taps.back();
    }
    std::vector<float> Scaled;
    for (const double T : Taps) Scaled.push_back(static_cast<float>(T * 0.5 / Sum));
    return Scaled;
}

constexpr std::size_t HalvingPairs = 26, FirstOfTwoPairs = 7;

// A halving on its own: flat within 0.0007 dB to 0.225 of its input rate (0.45 of its
// output's), 82.6 dB down from 0.275.
const std::vector<float> &HalvingTaps() {
    static const std::vector<float> Taps = HalfBandTaps(HalvingPairs, 8.3);
    return Taps;
}

// The first of two halvings need only keep 0.1375 of its input rate (where the second one's
// stopband starts) and stop what would fold back below it: 88 dB down from 0.3625, within
// 0.0004 dB.
const std::vector<float> &FirstOfTwoTaps() {
    static const std::vector<float> Taps = HalfBandTaps(FirstOfTwoPairs, 10.0);
    return Taps;
}

using Floats16 = float __attribute__((vector_size(64)));

// y[j] = Even[j] / 2 + sum of Taps[k] (Odd[j + P + k] + Odd[j + P - 1 - k]) over the P pairs,
// sixteen outputs at once, tap k's products in sum k % 4 (so that each sum does not wait for
// the one before). Every processor computes the same: the same steps in the same order,
// without fused ones.
template <std::size_t P>
inline __attribute__((always_inline)) void HalveWith(const float *Even, const float *Odd, const float *Taps,
                                                     std::size_t Count, float *Out) {
    std::size_t j = 0;
    for (; j + 16 <= Count; j += 16) {
        Floats16 Sums[4] = {};
#pragma GCC unroll 32
        for (std::size_t k = 0; k < P; ++k) {
            Floats16 A, B;
            std::memcpy(&A, Odd + j + P + k, sizeof A);
            std::memcpy(&B, Odd + j + P - 1 - k, sizeof B);
            Sums[k % 4] += Taps[k] * (A + B);
        }
        Floats16 E;
        std::memcpy(&E, Even + j, sizeof E);
        const Floats16 Y = 0.5f * E + ((Sums[0] + Sums[1]) + (Sums[2] + Sums[3]));
        std::memcpy(Out + j, &Y, sizeof Y);
    }
    for (; j < Count; ++j) {
        float Sums[4] = {};
        for (std::size_t k = 0; k < P; ++k) Sums[k % 4] += Taps[k] * (Odd[j + P + k] + Odd[j + P - 1 - k]);
        Out[j] = 0.5f * Even[j] + ((Sums[0] + Sums[1]) + (Sums[2] + Sums[3]));
    }
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void Halve(const float *Even, const float *Odd,
                                                                        const float *Taps, std::size_t P,
                                                                        std::size_t Count, float *Out) {
    if (P == HalvingPairs) return HalveWith<HalvingPairs>(Even, Odd, Taps, Count, Out);
    if (P == FirstOfTwoPairs) return HalveWith<FirstOfTwoPairs>(Even, Odd, Taps, Count, Out);
    throw std::logic_error("a half-band filter of no known length");
}

using Shorts16 = std::int16_t __attribute__((vector_size(32)));
using Floats8 = float __attribute__((vector_size(32)));

constexpr float Scale = 1.0f / 32768;

// Pairs of interleaved frames split into each channel's even and odd frames, as floats.
__attribute__((target_clones("avx512f", "avx2", "default"))) void Split(const std::int16_t *Values,
                                                                        std::size_t Pairs,
                                                                        std::size_t Channels,
                                                                        float *const *Evens,
                                                                        float *const *Odds) {
    std::size_t p = 0;
    Shorts16 X, Y;
    Floats8 F;
    if (Channels == 2)
        for (; p + 8 <= Pairs; p += 8) {
            std::memcpy(&X, Values + 4 * p, sizeof X);
            std::memcpy(&Y, Values + 4 * p + 16, sizeof Y);
            const Floats16 A = __builtin_convertvector(X, Floats16) * Scale,
                           B = __builtin_convertvector(Y, Floats16) * Scale;
            F = __builtin_shufflevector(A, B, 0, 4, 8, 12, 16, 20, 24, 28);
            std::memcpy(Evens[0] + p, &F, sizeof F);
            F = __builtin_shufflevector(A, B, 1, 5, 9, 13, 17, 21, 25, 29);
            std::memcpy(Evens[1] + p, &F, sizeof F);
            F = __builtin_shufflevector(A, B, 2, 6, 10, 14, 18, 22, 26, 30);
            std::memcpy(Odds[0] + p, &F, sizeof F);
            F = __builtin_shufflevector(A, B, 3, 7, 11, 15, 19, 23, 27, 31);
            std::memcpy(Odds[1] + p, &F, sizeof F);
        }
    else if (Channels == 1)
        for (; p + 8 <= Pairs; p += 8) {
            std::memcpy(&X, Values + 2 * p, sizeof X);
            const Floats16 A = __builtin_convertvector(X, Floats16) * Scale;
            F = __builtin_shufflevector(A, A, 0, 2, 4, 6, 8, 10, 12, 14);
            std::memcpy(Evens[0] + p, &F, sizeof F);
            F = __builtin_shufflevector(A, A, 1, 3, 5, 7, 9, 11, 13, 15);
            std::memcpy(Odds[0] + p, &F, sizeof F);
        }
    for (; p < Pairs; ++p)
        for (std::size_t c = 0; c < Channels; ++c) {
            Evens[c][p] = static_cast<float>(Values[2 * p * Channels + c]) * Scale;
            Odds[c][p] = static_cast<float>(Values[(2 * p + 1) * Channels + c]) * Scale;
        }
}

}  // namespace

// The values split by parity: output n is the even value 2n's half plus the taps times the odd
// values around it. Both lists start at the next output's values (the odd one the taps' reach
// before it), with silence before the first value.
class HalfBandDecimator::Stage {
public:
    explicit Stage(const std::vector<float> &Taps)
        : FTaps(Taps), FOdd(Taps.size(), 0.0f), FOdds(Taps.size()) {}

    // The most outputs the values taken so far and Count more can give.
    std::size_t Most(std::size_t Count) const { return FEvens + (Count + 1) / 2 + 1; }

    // Where the next Pairs values of even and of odd places go; Took counts them in.
    float *EvenRoom(std::size_t Pairs) { return Room(FEven, FEvens, Pairs); }
    float *OddRoom(std::size_t Pairs) { return Room(FOdd, FOdds, Pairs); }
    void Took(std::size_t Pairs) {
        FEvens += Pairs, FOdds += Pairs;
        FTaken += 2 * Pairs;
    }

    // Count values one after another.
    void Take(const float *In, std::size_t Count) {
        std::size_t i = 0;
        if (FTaken % 2 == 1 && Count > 0) *OddRoom(1) = In[0], ++FOdds, i = 1;
        const std::size_t Pairs = (Count - i) / 2;
        float *ToEven = EvenRoom(Pairs + 1), *ToOdd = OddRoom(Pairs);
        for (std::size_t p = 0; p < Pairs; ++p) {
            ToEven[p] = In[i + 2 * p];
            ToOdd[p] = In[i + 2 * p + 1];
        }
        FEvens += Pairs, FOdds += Pairs;
        if (i + 2 * Pairs < Count) ToEven[Pairs] = In[Count - 1], ++FEvens;
        FTaken += Count;
    }

    // The outputs the values taken allow; how many.
    std::size_t Filter(float *Out) {
        const std::size_t Reach = 2 * FTaps.size() - 1;
        return FOdds > Reach ? Filter(std::min(FEvens, FOdds - Reach), Out) : 0;
    }

    // The outputs still owed, the values after the last taken as silence.
    std::size_t Finish(float *Out) {
        const auto Owed = static_cast<std::size_t>((FTaken + 1) / 2 - FMade);
        const std::size_t Evens = std::max(FEvens, Owed), Odds = std::max(FOdds, Owed + 2 * FTaps.size() - 1);
        std::fill_n(EvenRoom(Evens - FEvens), Evens - FEvens, 0.0f);
        std::fill_n(OddRoom(Odds - FOdds), Odds - FOdds, 0.0f);
        FEvens = Evens, FOdds = Odds;
        return Filter(Owed, Out);
    }

private:
    static float *Room(std::vector<float> &Values, std::size_t Used, std::size_t Count) {
        if (Values.size() < Used + Count) Values.resize(Used + Count);
        return Values.data() + Used;
    }

    std::size_t Filter(std::size_t Count, float *Out) {
        Halve(FEven.data(), FOdd.data(), FTaps.data(), FTaps.size(), Count, Out);
        std::copy(FEven.begin() + static_cast<std::ptrdiff_t>(Count),
                  FEven.begin() + static_cast<std::ptrdiff_t>(FEvens), FEven.begin());
        std::copy(FOdd.begin() + static_cast<std::ptrdiff_t>(Count),
                  FOdd.begin() + static_cast<std::ptrdiff_t>(FOdds), FOdd.begin());
        FEvens -= Count, FOdds -= Count;
        FMade += Count;
        return Count;
    }

    const std::vector<float> &FTaps;
    std::vector<float> FEven, FOdd;  // room; the first FEvens and FOdds in use
    std::size_t FEvens = 0, FOdds;
    std::uint64_t FTaken = 0, FMade = 0;
};

HalfBandDecimator::HalfBandDecimator(int Channels, int Factor) : FChannels(Channels), FFactor(Factor) {
    if (Channels < 1) throw std::invalid_argument("a decimator of no channels");
    if (Factor != 2 && Factor != 4)
        throw std::invalid_argument("a decimator takes rates to a half or a quarter");
    for (int c = 0; c < Channels; ++c) {
        FFirst.push_back(std::make_unique<Stage>(Factor == 2 ? HalvingTaps() : FirstOfTwoTaps()));
        if (Factor == 4) FSecond.push_back(std::make_unique<Stage>(HalvingTaps()));
    }
    FHeld.resize(2 * static_cast<std::size_t>(Channels));
}

HalfBandDecimator::~HalfBandDecimator() = default;

int HalfBandDecimator::FactorOf(std::uint32_t From, std::uint32_t To) {
    if (To == 0) return 0;
    if (From == 2 * static_cast<std::uint64_t>(To)) return 2;
    if (From == 4 * static_cast<std::uint64_t>(To)) return 4;
    return 0;
}

std::size_t HalfBandDecimator::Most(std::size_t Frames) const {
    const std::size_t Half = FFirst.front()->Most(Frames + 1);
    return FFactor == 2 ? Half : FSecond.front()->Most(Half);
}

std::size_t HalfBandDecimator::Add(const std::int16_t *Values, std::size_t Frames, float *Out) {
    const std::size_t C = Channels();
    FEvenRooms.resize(C), FOddRooms.resize(C);
    // A frame left over from the last time goes first, with the first of these.
    if (FHolding && Frames > 0) {
        std::copy_n(Values, C, FHeld.begin() + static_cast<std::ptrdiff_t>(C));
        for (std::size_t c = 0; c < C; ++c)
            FEvenRooms[c] = FFirst[c]->EvenRoom(1), FOddRooms[c] = FFirst[c]->OddRoom(1);
        Split(FHeld.data(), 1, C, FEvenRooms.data(), FOddRooms.data());
        for (auto &S : FFirst) S->Took(1);
        Values += C, --Frames, FHolding = false;
    }
    const std::size_t Pairs = Frames / 2;
    for (std::size_t c = 0; c < C; ++c)
        FEvenRooms[c] = FFirst[c]->EvenRoom(Pairs), FOddRooms[c] = FFirst[c]->OddRoom(Pairs);
    Split(Values, Pairs, C, FEvenRooms.data(), FOddRooms.data());
    for (auto &S : FFirst) S->Took(Pairs);
    if (Frames % 2 == 1) std::copy_n(Values + 2 * Pairs * C, C, FHeld.begin()), FHolding = true;
    return Filter(Out, false);
}

// Each channel's outputs, interleaved into Out. Every channel has taken as many values, so
// each gives as many.
std::size_t HalfBandDecimator::Filter(float *Out, bool Last) {
    const std::size_t C = Channels();
    FHalf.resize(FFirst.front()->Most(0) + 1);
    std::size_t Made = 0;
    for (std::size_t c = 0; c < C; ++c) {
        Stage &First = *FFirst[c];
        if (Last && FHolding) {
            const float Held = static_cast<float>(FHeld[c]) * Scale;
            First.Take(&Held, 1);
        }
        Made = First.Filter(FHalf.data());
        if (Last) Made += First.Finish(FHalf.data() + Made);
        const float *Ready = FHalf.data();
        if (FFactor == 4) {
            Stage &Second = *FSecond[c];
            Second.Take(FHalf.data(), Made);
            FOut.resize(Second.Most(0) + 1);
            Made = Second.Filter(FOut.data());
            if (Last) Made += Second.Finish(FOut.data() + Made);
            Ready = FOut.data();
        }
        if (C == 2) {
            if (c == 1)
                for (std::size_t i = 0; i < Made; ++i) Out[2 * i] = FLeft[i], Out[2 * i + 1] = Ready[i];
            else
                FLeft.assign(Ready, Ready + Made);
        } else
            for (std::size_t i = 0; i < Made; ++i) Out[i * C + c] = Ready[i];
    }
    return Made;
}

std::vector<float> HalfBandDecimator::Finish() {
    std::vector<float> Rest(Most(0) * Channels() * 2);
    Rest.resize(Filter(Rest.data(), true) * Channels());
    FHolding = false;
    return Rest;
}
