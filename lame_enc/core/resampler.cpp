#include "resampler.h"

#include <soxr.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace lame_enc {
namespace {

constexpr std::size_t kBlockFrames = 4096;

// Output frames the converter may hold back at any moment, per unit of max(1, ratio): its
// filter and its block are a few thousand frames at most at the output rate (measured over
// every pair of rates and call size; this is about twice the largest seen).
constexpr long long kHeldFramesPerRatio = 4096;

void Check(soxr_error_t error) {
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
}

}  // namespace

void Resampler::Deleter::operator()(::soxr *s) const { soxr_delete(s); }

Resampler::Resampler(int inputRate, int outputRate, int channels) : channels_(channels) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    // One thread: several streams may run at once, each on its caller's thread.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_.reset(
        soxr_create(inputRate, outputRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime));
    Check(error);
    if (!soxr_) throw std::runtime_error("resampler: not created");
    block_.resize(kBlockFrames * static_cast<std::size_t>(channels));
}

Resampler::~Resampler() = default;

void Resampler::Run(const float *in, std::size_t frames, std::vector<float> &out) {
    std::size_t used = 0;
    for (;;) {
        std::size_t taken = 0, made = 0;
        const float *next = in ? in + used * static_cast<std::size_t>(channels_) : nullptr;
        Check(soxr_process(soxr_.get(), next, in ? frames - used : 0, &taken, block_.data(), kBlockFrames,
                           &made));
        used += taken;
        out.insert(out.end(), block_.begin(),
                   block_.begin() + static_cast<std::ptrdiff_t>(made * static_cast<std::size_t>(channels_)));
        // A full block may have more behind it; at the end of input only an empty one ends it.
        if (in ? (used == frames && made < kBlockFrames) : made == 0) return;
        if (in && taken == 0 && made == 0) throw std::runtime_error("resampler: no progress");
    }
}

void Resampler::Process(std::span<const float> interleaved, std::vector<float> &out) {
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels_);
    // An empty call must not reach soxr with a null pointer: that would end its input.
    if (frames == 0) return;
    Run(interleaved.data(), frames, out);
}

void Resampler::Flush(std::vector<float> &out) { Run(nullptr, 0, out); }

long long Resampler::MaxOutputFrames(int inputRate, int outputRate, long long inputFrames) {
    const long long in = inputRate, outRate = outputRate;
    const long long ratioCeil = (std::max(in, outRate) + in - 1) / in;
    return (inputFrames * outRate + in - 1) / in + 1 + kHeldFramesPerRatio * ratioCeil;
}

}  // namespace lame_enc
