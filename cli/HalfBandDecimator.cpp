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

// A halving on its own: flat within 0.0007 dB to 0.225 of its input rate (0.45 of its
// output's), 82.6 dB down from 0.275.
const std::vector<float> &HalvingTaps() {
    static const std::vector<float> Taps = HalfBandTaps(26, 8.3);
    return Taps;
}

// The first of two halvings need only keep 0.1375 of its input rate (where the second one's
// stopband starts) and stop what would fold back below it: 88 dB down from 0.3625, within
// 0.0004 dB.
const std::vector<float> &FirstOfTwoTaps() {
    static const std::vector<float> Taps = HalfBandTaps(7, 10.0);
    return Taps;
}

using Floats16 = float __attribute__((vector_size(64)));

// y[j] = Even[j] / 2 + sum of Taps[k] (Odd[j + P + k] + Odd[j + P - 1 - k]) over the P pairs,
// sixteen outputs at once, the taps' products in four sums of their own (so that each does not
// wait for the one before). Every processor computes the same: the same steps in the same
// order, without fused ones.
__attribute__((target_clones("avx512f", "avx2", "default"))) void Halve(const float *Even, const float *Odd,
                                                                        const float *Taps, std::size_t P,
                                                                        std::size_t Count, float *Out) {
    std::size_t j = 0;
    for (; j + 16 <= Count; j += 16) {
        Floats16 Sums[4] = {};
        Floats16 A, B, E;
        for (std::size_t k = 0; k < P; ++k) {
            std::memcpy(&A, Odd + j + P + k, sizeof A);
            std::memcpy(&B, Odd + j + P - 1 - k, sizeof B);
            Sums[k % 4] += Taps[k] * (A + B);
        }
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

}  // namespace

// The values split by parity: output n is the even value 2n's half plus the taps times the odd
// values around it. Both lists start at the next output's values (the odd one the taps' reach
// before it), with silence before the first value.
class HalfBandDecimator::Stage {
public:
    explicit Stage(const std::vector<float> &Taps) : FTaps(Taps), FOdd(Taps.size(), 0.0f) {}

    // The most outputs an Add of Count values can give (a few held back by the last one).
    std::size_t Most(std::size_t Count) const { return (Count + 1) / 2 + FTaps.size() + 1; }

    std::size_t Add(const float *In, std::size_t Count, std::size_t Stride, float *Out) {
        std::size_t i = 0;
        if (FTaken % 2 == 1 && Count > 0) FOdd.push_back(In[0]), i = 1;
        const std::size_t Odds = (Count - i) / 2, Evens = (Count - i + 1) / 2;
        const std::size_t E = FEven.size(), O = FOdd.size();
        FEven.resize(E + Evens);
        FOdd.resize(O + Odds);
        float *ToEven = FEven.data() + E, *ToOdd = FOdd.data() + O;
        for (std::size_t p = 0; p < Odds; ++p) {
            ToEven[p] = In[(i + 2 * p) * Stride];
            ToOdd[p] = In[(i + 2 * p + 1) * Stride];
        }
        if (Evens > Odds) ToEven[Odds] = In[(i + 2 * Odds) * Stride];
        FTaken += Count;
        const std::size_t Reach = 2 * FTaps.size() - 1;
        return FOdd.size() > Reach ? Filter(std::min(FEven.size(), FOdd.size() - Reach), Out) : 0;
    }

    // The outputs still owed, the values after the last taken as silence.
    std::size_t Finish(float *Out) {
        const std::size_t Owed = static_cast<std::size_t>((FTaken + 1) / 2 - FMade);
        FEven.resize(std::max(FEven.size(), Owed), 0.0f);
        FOdd.resize(std::max(FOdd.size(), Owed + 2 * FTaps.size() - 1), 0.0f);
        return Filter(Owed, Out);
    }

private:
    std::size_t Filter(std::size_t Count, float *Out) {
        Halve(FEven.data(), FOdd.data(), FTaps.data(), FTaps.size(), Count, Out);
        const auto Drop = static_cast<std::ptrdiff_t>(Count);
        FEven.erase(FEven.begin(), FEven.begin() + Drop);
        FOdd.erase(FOdd.begin(), FOdd.begin() + Drop);
        FMade += Count;
        return Count;
    }

    const std::vector<float> &FTaps;
    std::vector<float> FEven, FOdd;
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
}

HalfBandDecimator::~HalfBandDecimator() = default;

int HalfBandDecimator::FactorOf(std::uint32_t From, std::uint32_t To) {
    if (To == 0) return 0;
    if (From == 2 * static_cast<std::uint64_t>(To)) return 2;
    if (From == 4 * static_cast<std::uint64_t>(To)) return 4;
    return 0;
}

std::size_t HalfBandDecimator::Most(std::size_t Frames) const {
    const std::size_t Half = FFirst.front()->Most(Frames);
    return FFactor == 2 ? Half : FSecond.front()->Most(Half);
}

std::size_t HalfBandDecimator::Add(const std::int16_t *Values, std::size_t Frames, float *Out) {
    const std::size_t C = Channels();
    FIn.resize(Frames * C);
    for (std::size_t i = 0; i < Frames * C; ++i) FIn[i] = static_cast<float>(Values[i]) * (1.0f / 32768);
    FHalf.resize(FFirst.front()->Most(Frames));
    if (FFactor == 4) FOut.resize(FSecond.front()->Most(FHalf.size()));
    std::size_t Made = 0;
    for (std::size_t c = 0; c < C; ++c) {
        // Every channel has taken as many values, so each gives as many.
        Made = FFirst[c]->Add(FIn.data() + c, Frames, C, FHalf.data());
        const float *Ready = FHalf.data();
        if (FFactor == 4) Made = FSecond[c]->Add(FHalf.data(), Made, 1, FOut.data()), Ready = FOut.data();
        for (std::size_t i = 0; i < Made; ++i) Out[i * C + c] = Ready[i];
    }
    return Made;
}

std::vector<float> HalfBandDecimator::Finish() {
    const std::size_t C = Channels();
    FHalf.resize(FFirst.front()->Most(0));
    if (FFactor == 4) FOut.resize(2 * FSecond.front()->Most(FHalf.size()));
    std::vector<float> Rest;
    for (std::size_t c = 0; c < C; ++c) {
        std::size_t Made = FFirst[c]->Finish(FHalf.data());
        const float *Ready = FHalf.data();
        if (FFactor == 4) {
            Made = FSecond[c]->Add(FHalf.data(), Made, 1, FOut.data());
            Made += FSecond[c]->Finish(FOut.data() + Made);
            Ready = FOut.data();
        }
        Rest.resize(Made * C);
        for (std::size_t i = 0; i < Made; ++i) Rest[i * C + c] = Ready[i];
    }
    return Rest;
}
