// Memory per stream is constant: once built, the front end allocates nothing, whatever it sees.
// The counter replaces the global allocation functions of this test program; only the span
// between the marks is looked at.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "analysis.h"
#include "run_analysis.h"
#include "signals.h"

namespace {
std::atomic<long> g_allocations{0};
}

void *operator new(std::size_t size) {
    ++g_allocations;
    if (void *p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

using namespace lame_enc;

TEST(Analysis, AllocatesNothingOnceBuilt) {
    const int granules = 120;
    auto pcm = signals::Music(576 * granules, 44100, 6);
    const auto clicks = signals::Clicks(576 * granules, 576 * 30, 576 * 20, 20000.0f);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.5f * pcm[i] + clicks[i];
    for (Preset preset : {Preset::Normal, Preset::Low, Preset::High, Preset::Voice})
        for (bool joint : {false, true}) {
            SCOPED_TRACE(testing::Message() << "preset " << static_cast<int>(preset) << ", joint " << joint);
            Analysis analysis(testing_frontend::Config(44100, 2, preset, joint));
            GranuleAnalysis out;
            int shorts = 0;
            const long before = g_allocations.load();
            for (int n = 0; n < granules; ++n) {
                const float *p[2] = {pcm.data() + 576 * n, pcm.data() + 576 * n};
                if (analysis.Push(p, out)) shorts += out.lr[0].blockType == SHORT_TYPE;
            }
            EXPECT_EQ(g_allocations.load() - before, 0);
            EXPECT_GT(shorts, 0);
        }
}
