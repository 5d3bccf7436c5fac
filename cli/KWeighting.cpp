#include "KWeighting.h"

#include <cmath>
#include <stdexcept>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

// BS.1770's coefficients at 48 kHz.
constexpr double PublishedRate = 48000;
constexpr Biquad PublishedShelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                                0.73248077421585};
constexpr Biquad PublishedHighPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

// A second-order analogue filter (s normalised to its corner): (Hs s^2 + Mid s / Q + 1) over
// (s^2 + s / Q + 1) for the shelf, s^2 over the same for the high-pass. The bilinear transform
// with the corner's tangent K gives a0 = 1 + K / Q + K^2 and the rest, so the published
// coefficients give K, Q and the gains back.
struct Analogue {
    double Corner;  // Hz
    double Q;
    double High, Mid;  // the shelf's gain above its corner and at it (linear)
};

Analogue FromPublished(const Biquad &D) {
    const double K = std::sqrt((1 + D.A1 + D.A2) / (1 - D.A1 + D.A2));
    const double A0 = 4 / (1 - D.A1 + D.A2), KOverQ = (1 - D.A2) * A0 / 2;
    return {PublishedRate / M_PI * std::atan(K), K / KOverQ, (D.B0 - D.B1 + D.B2) * A0 / 4,
            (D.B0 - D.B2) * A0 / 2 / KOverQ};
}

struct Denominator {
    double K, A0;
};

Denominator DenominatorAt(const Analogue &F, double Rate) {
    const double K = std::tan(M_PI * F.Corner / Rate);
    return {K, 1 + K / F.Q + K * K};
}

void CheckRate(double Rate) {
    if (!(Rate >= MinimumKWeightingRate))
        throw std::invalid_argument(
            "no K-weighting below 8 kHz: the shelf's corner is too near half the rate");
}

}  // namespace

Biquad PreFilter(double Rate) {
    CheckRate(Rate);
    static const Analogue F = FromPublished(PublishedShelf);
    const auto [K, A0] = DenominatorAt(F, Rate);
    return {(F.High + F.Mid * K / F.Q + K * K) / A0, 2 * (K * K - F.High) / A0,
            (F.High - F.Mid * K / F.Q + K * K) / A0, 2 * (K * K - 1) / A0, (1 - K / F.Q + K * K) / A0};
}

// The published numerator (1, -2, 1) is kept at every rate, as meters keep it: a 1 kHz tone
// then reads the same at 8 kHz as at 48 kHz within 0.02 dB.
Biquad RlbHighPass(double Rate) {
    CheckRate(Rate);
    static const Analogue F = FromPublished(PublishedHighPass);
    const auto [K, A0] = DenominatorAt(F, Rate);
    return {1.0, -2.0, 1.0, 2 * (K * K - 1) / A0, (1 - K / F.Q + K * K) / A0};
}

namespace {

using Doubles2 = double __attribute__((vector_size(16)));

template <typename V>
struct Lanes {
    V X1, X2, V1, V2, W1, W2;
};

// Both stages in one pass: the second works on the first's value of this frame while the first
// goes on to the next. Each recursion's newest value enters its sum last, so that a frame waits
// for one product and one addition of the frame before.
template <typename V, typename Load>
double Run(Lanes<V> &S, const Biquad &P, const Biquad &H, std::size_t Count, Load LoadFrame) {
    V Sum{};
    for (std::size_t n = 0; n < Count; ++n) {
        const V X = LoadFrame(n);
        const V Shelved = P.B0 * X + P.B1 * S.X1 + P.B2 * S.X2 - P.A2 * S.V2 - P.A1 * S.V1;
        // The high-pass's numerator is (1, -2, 1) at every rate: sums, no products.
        const V Weighted = Shelved - (S.V1 + S.V1) + S.V2 - H.A2 * S.W2 - H.A1 * S.W1;
        Sum += Weighted * Weighted;
        S.X2 = S.X1, S.X1 = X;
        S.V2 = S.V1, S.V1 = Shelved;
        S.W2 = S.W1, S.W1 = Weighted;
    }
    if constexpr (sizeof(V) == sizeof(double))
        return Sum;
    else
        return Sum[0] + Sum[1];
}

// In silence the shelf dies away to subnormal values within some 100 ms, and those are slow
// to compute with: they count as 0 while the filter runs (they are below 1e-307).
class SubnormalsAsZero {
public:
#if defined(__SSE2__)
    SubnormalsAsZero() : FSaved(_mm_getcsr()) { _mm_setcsr(FSaved | FlushToZero | DenormalsAreZero); }
    ~SubnormalsAsZero() { _mm_setcsr(FSaved); }

private:
    static constexpr unsigned FlushToZero = 0x8000, DenormalsAreZero = 0x0040;
    unsigned FSaved;
#endif
};

}  // namespace

KWeighting::KWeighting(int Channels, double Rate)
    : FChannels(Channels), FShelf(PreFilter(Rate)), FHighPass(RlbHighPass(Rate)) {
    if (Channels != 1 && Channels != 2) throw std::invalid_argument("K-weighting of 1 or 2 channels only");
}

double KWeighting::Energy(const float *Frames, std::size_t Count) {
    const SubnormalsAsZero Fast;
    double Sum;
    if (FChannels == 1) {
        Chain &C = FChains[0];
        Lanes<double> S{C.X1, C.X2, C.V1, C.V2, C.W1, C.W2};
        Sum = Run(S, FShelf, FHighPass, Count, [Frames](std::size_t n) { return double{Frames[n]}; });
        C = {S.X1, S.X2, S.V1, S.V2, S.W1, S.W2};
    } else {
        Chain &L = FChains[0], &R = FChains[1];
        Lanes<Doubles2> S{{L.X1, R.X1}, {L.X2, R.X2}, {L.V1, R.V1}, {L.V2, R.V2}, {L.W1, R.W1}, {L.W2, R.W2}};
        Sum = Run(S, FShelf, FHighPass, Count, [Frames](std::size_t n) {
            return Doubles2{Frames[2 * n], Frames[2 * n + 1]};
        });
        L = {S.X1[0], S.X2[0], S.V1[0], S.V2[0], S.W1[0], S.W2[0]};
        R = {S.X1[1], S.X2[1], S.V1[1], S.V2[1], S.W1[1], S.W2[1]};
    }
    return Sum;
}
