/*
 * Flags sudden energy rises and turns successive flags into window types. Both classes keep state
 * between calls, so regions and blocks must arrive in order.
 */
#include "blockswitch.h"

#include <algorithm>
#include <cmath>

#include "sums.h"

namespace lame_enc::frontend {

// The 64 turns a mean-square level into a sub-block sum: -60 dB gives 0.000064.
AttackDetector::AttackDetector(double ratio, double floorDb)
    : ratio_(static_cast<float>(ratio)), floor_(static_cast<float>(64.0 * std::pow(10.0, floorDb / 10.0))) {}

bool AttackDetector::Scan(const float *x) {
    // First difference: +6 dB per octave, so bass swells do not count and clicks do.
    float d[576];
    d[0] = x[0] - last_;
    for (int i = 1; i < 576; ++i) d[i] = x[i] - x[i - 1];
    last_ = x[575];
    bool attack = false;
    for (int s = 0; s < 9; ++s) {
        const float e = SumOfSquares(d + 64 * s, 64);
        const float reference = *std::max_element(recent_.begin(), recent_.end());
        // No early exit here: later sub-blocks must still enter the history.
        if (e > floor_ && e > ratio_ * reference) attack = true;
        std::rotate(recent_.rbegin(), recent_.rbegin() + 1, recent_.rend());
        recent_[0] = e;
    }
    return attack;
}

// After a start or short block, a coming attack forces another short block, since stop cannot
// precede short.
BlockType BlockSequencer::Decide(bool attack, bool nextAttack) {
    BlockType type;
    if (attack)
        type = SHORT_TYPE;
    else if (previous_ == START_TYPE || previous_ == SHORT_TYPE)
        type = nextAttack ? SHORT_TYPE : STOP_TYPE;
    else
        type = nextAttack ? START_TYPE : NORM_TYPE;
    previous_ = type;
    return type;
}

}  // namespace lame_enc::frontend
