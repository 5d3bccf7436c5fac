// Block-type decision. The attack detector high-passes the input and compares the energy of
// 64-sample sub-blocks with the largest of the few before; a jump by more than the preset's
// ratio, above a floor, is an attack. The region it watches for block n is the 576 input samples
// that only block n's short windows cover (subband samples 12..29 of its 36, about 433 samples
// before to 143 after granule n's first input sample), so an attack seen there needs block n
// short and block n - 1 a start window: the sequencer therefore decides block n - 1 once block
// n's attack is known, one granule later.
#pragma once

#include <array>

#include "analysis.h"

namespace lame_enc::frontend {

class AttackDetector {
public:
    AttackDetector(double ratio, double floorDb);
    // Scans 576 samples (full scale 1.0) that follow the previously scanned ones.
    bool Scan(const float *x576);

private:
    float ratio_, floor_;
    float last_ = 0.0f;                  // last input sample, for the high-pass
    std::array<float, 4> recent_{};      // energies of the previous sub-blocks
};

// Turns attack flags into a legal sequence: a short block is preceded by a start or short
// block and followed by a short or stop block.
class BlockSequencer {
public:
    // Type of the block before the one whose attack flag is `nextAttack`; `attack` is its own.
    BlockType Decide(bool attack, bool nextAttack);

private:
    BlockType previous_ = NORM_TYPE;
};

}  // namespace lame_enc::frontend
