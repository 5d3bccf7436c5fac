// The attack detector and the block sequencer on their own.
#include <gtest/gtest.h>

#include <vector>

#include "blockswitch.h"
#include "signals.h"

using namespace lame_enc;
using namespace lame_enc::frontend;

namespace {

// Scans a signal (int16 scale) granule by granule; returns the granules flagged.
std::vector<int> AttackGranules(const std::vector<float> &pcm, double ratio = 10.0, double floorDb = -60.0) {
    // One detector sees all granules in order, so whatever it keeps from one granule to the next
    // carries over as in a real stream.
    AttackDetector detector(ratio, floorDb);
    std::vector<int> flagged;
    std::vector<float> x(576);
    // Only whole granules are scanned; a shorter rest at the end is ignored.
    for (std::size_t g = 0; g + 1 <= pcm.size() / 576; ++g) {
        for (int i = 0; i < 576; ++i) x[i] = pcm[576 * g + i] / 32768.0f;
        if (detector.Scan(x.data())) flagged.push_back(static_cast<int>(g));
    }
    return flagged;
}

// Adds b to a copy of a; b must be at least as long as a.
std::vector<float> Plus(std::vector<float> a, const std::vector<float> &b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

}  // namespace

TEST(AttackDetector, FiresOnClicksWhereverTheyFall) {
    struct Case {
        const char *name;
        std::vector<float> pcm;
        std::vector<int> expected;
    };
    const int n = 576 * 20;
    const auto bed = signals::Sine(n, 300.0, 44100, 3000.0);
    // A spacing of n leaves a single click in the signal. In the last case clicks fall at 576 * 6
    // + 200 and 576 * 13 + 200; the next would be in granule 20, past the end.
    const std::vector<Case> cases = {
        {"click in silence", signals::Clicks(n, 576 * 5 + 10, n, 20000.0f), {5}},
        {"click at a granule's end", signals::Clicks(n, 576 * 8 + 566, n, 20000.0f), {8}},
        {"quiet click", signals::Clicks(n, 576 * 3 + 300, n, 800.0f), {3}},
        {"clicks over a tone", Plus(bed, signals::Clicks(n, 576 * 6 + 200, 576 * 7, 16000.0f)), {6, 13}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The tone's own onset at granule 0 counts as an attack too.
        auto flagged = AttackGranules(c.pcm);
        // Granule 0 is dropped only if the case does not expect it, so a wanted attack there would
        // still be compared.
        if (!flagged.empty() && flagged.front() == 0 && c.expected.front() != 0) flagged.erase(flagged.begin());
        EXPECT_EQ(flagged, c.expected);
    }
}

TEST(AttackDetector, StaysQuietOnSteadySignals) {
    struct Case {
        const char *name;
        std::vector<float> pcm;
    };
    const int n = 576 * 40;
    // The last click has a level of 10 / 32768, about -70 dB, and so stays under the -60 dB floor;
    // the quiet click of the test above, 800 / 32768 or about -32 dB, is over it.
    const std::vector<Case> cases = {
        {"low tone", signals::Sine(n, 80.0, 44100, 30000.0)},
        {"high tone", signals::Sine(n, 9000.0, 44100, 20000.0)},
        {"music-like", signals::Music(n, 44100, 9)},
        {"silence", std::vector<float>(n, 0.0f)},
        {"click below the floor", signals::Clicks(n, 576 * 10, n, 10.0f)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto flagged = AttackGranules(c.pcm);
        if (!flagged.empty() && flagged.front() == 0) flagged.erase(flagged.begin());  // the onset
        // The message is only built when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(flagged.empty()) << "first at granule " << flagged.front();
    }
}

TEST(BlockSequencer, BuildsLegalSequencesAroundAttacks) {
    struct Case {
        std::vector<bool> attacks;  // per block; one block of lookahead
        std::vector<BlockType> expected;
    };
    const auto N = NORM_TYPE, A = START_TYPE, S = SHORT_TYPE, P = STOP_TYPE;
    // The last flag serves only as lookahead, so n flags give n - 1 types. In {0, 1, 0, 1, 0, 0}
    // block 0 starts the sequence, 1 and 3 are short for their own attacks, 2 is short because it
    // lies between them, and 4 stops.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 0}, {N, N, N, N}},
        {{0, 0, 1, 0, 0, 0}, {N, A, S, P, N}},
        {{0, 1, 1, 0, 0}, {A, S, S, P}},
        {{0, 1, 0, 1, 0, 0}, {A, S, S, S, P}},  // a stop cannot precede a start: stay short
        {{1, 0, 0, 0}, {S, P, N}},
        {{0, 0, 1, 0, 0, 1, 0, 0}, {N, A, S, P, A, S, P}},
    };
    for (const auto &c : cases) {
        BlockSequencer sequencer;
        std::vector<BlockType> got;
        for (std::size_t b = 0; b + 1 < c.attacks.size(); ++b) got.push_back(sequencer.Decide(c.attacks[b], c.attacks[b + 1]));
        EXPECT_EQ(got, c.expected);
    }
}
