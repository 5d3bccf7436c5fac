/*
 * Closed-form curves over frequency in Hz, with no state.
 */
#include "ath.h"

#include <algorithm>
#include <cmath>

namespace lame_enc::frontend {

double AthDb(double hz) {
    // The clamp keeps the negative power finite at 0 Hz.
    const double k = std::max(hz, 20.0) / 1000.0;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 1e-3 * k * k * k * k;
}

double Bark(double hz) {
    return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0));
}

}  // namespace lame_enc::frontend
