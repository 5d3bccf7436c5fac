// Input conditioning: the caller's PCM at its own rate turned into PCM at the stream's rate.
// A streaming libsoxr converter ("very high quality", linear phase) on interleaved floats. The
// converter's filter delay is taken out, so output sample n lies at input time n / ratio, and
// the whole output of a stream is round(input frames x ratio) frames.
#pragma once

#include <memory>
#include <span>
#include <vector>

struct soxr;  // libsoxr's converter

namespace lame_enc {

class Resampler {
public:
    Resampler(int inputRate, int outputRate, int channels);  // throws std::runtime_error
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    // Appends the output of `interleaved` (whole frames) to `out`; some of it is held back
    // for the filter and comes with later calls or with Flush.
    void Process(std::span<const float> interleaved, std::vector<float> &out);
    // End of input: appends everything still held. Process is not called after it.
    void Flush(std::vector<float> &out);

    // Most output frames one Process of `inputFrames` frames (or the Flush) can append.
    static long long MaxOutputFrames(int inputRate, int outputRate, long long inputFrames);

private:
    struct Deleter {
        void operator()(::soxr *s) const;
    };
    void Run(const float *in, std::size_t frames, std::vector<float> &out);

    int channels_;
    std::unique_ptr<::soxr, Deleter> soxr_;
    std::vector<float> block_;  // soxr's output before it is appended
};

}  // namespace lame_enc
