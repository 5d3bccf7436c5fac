/*
 * Looks up the facts of a stream from its sample rate and mode, and derives bit rates and frame
 * sizes from them. MakeStreamFormat has to succeed first, since the size functions divide by the
 * sample rate it sets.
 */
#include "stream_format.h"

#include <cstdlib>

namespace lame_enc {

bool MakeStreamFormat(int sampleRate, int mode, StreamFormat &out) {
    for (const tables::SampleRateEntry &e : tables::kSampleRates) {
        if (e.hz != sampleRate || e.versionId == 0) continue;  // MPEG-2.5 is not offered
        out.sampleRate = sampleRate;
        out.versionId = e.versionId;
        out.mpeg1 = e.versionId == 3;
        out.rateIndex = e.index;
        out.mode = mode;
        out.channels = mode == kMono ? 1 : 2;
        out.sfb = &tables::SfbForRate(sampleRate);
        return true;
    }
    return false;
}

const int *Bitrates(bool mpeg1) { return mpeg1 ? tables::kBitratesMpeg1 : tables::kBitratesMpeg2; }

int BitrateIndex(bool mpeg1, int kbps) {
    for (int i = 1; i < 15; ++i)
        if (Bitrates(mpeg1)[i] == kbps) return i;
    return -1;
}

int NearestBitrate(bool mpeg1, int kbps) {
    const int *r = Bitrates(mpeg1);
    int best = r[1];
    for (int i = 1; i < 15; ++i)
        if (std::abs(r[i] - kbps) < std::abs(best - kbps)) best = r[i];
    return best;
}

int FrameBytes(const StreamFormat &f, int kbps, int padding) {
    const long long a = (f.mpeg1 ? 144000LL : 72000LL) * kbps;
    return static_cast<int>(a / f.sampleRate) + padding;
}

int PaddingFor(const StreamFormat &f, int kbps, long long n) {
    const long long a = (f.mpeg1 ? 144000LL : 72000LL) * kbps;
    // Difference of two running totals less the unpadded size, so rounding never accumulates. At
    // 128 kbit/s and 44100 Hz a frame is 417.96 bytes: frame 0 gives 417 - 0 - 417 = 0, frame 1
    // gives 835 - 417 - 417 = 1.
    return static_cast<int>((n + 1) * a / f.sampleRate - n * a / f.sampleRate - a / f.sampleRate);
}

}  // namespace lame_enc
