// The fixed facts of one stream: version, rate, channels, header flags; bit rates and frame
// sizes. Everything here follows from the configuration and never changes mid-stream.
#pragma once

#include "tables/tables.h"

namespace lame_enc {

enum StereoMode { kStereo = 0, kJointStereo = 1, kDualChannel = 2, kMono = 3 };

struct StreamFormat {
    int sampleRate = 44100;
    bool mpeg1 = true;
    int versionId = 3;  // header field
    int rateIndex = 0;  // header field
    int mode = kStereo;
    int channels = 2;
    bool crc = false, copyright = false, original = false, privateBit = false;
    const tables::SfbTable *sfb = nullptr;

    int Granules() const { return mpeg1 ? 2 : 1; }
    int SamplesPerFrame() const { return 576 * Granules(); }
    int SideInfoBytes() const { return mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17); }
    int MaxMainDataBegin() const { return mpeg1 ? 511 : 255; }
};

// Builds the format of a supported rate (32000/44100/48000, 16000/22050/24000); false otherwise.
bool MakeStreamFormat(int sampleRate, int mode, StreamFormat &out);

// The bit rates of the stream's version, index 1..14.
const int *Bitrates(bool mpeg1);
int BitrateIndex(bool mpeg1, int kbps);  // -1 when the version has no such rate
// The allowed bit rate closest to kbps (the lower one on a tie).
int NearestBitrate(bool mpeg1, int kbps);

// Bytes of a frame at kbps with the given padding bit.
int FrameBytes(const StreamFormat &f, int kbps, int padding);
// Padding of frame n (from 0) that keeps the mean rate exact.
int PaddingFor(const StreamFormat &f, int kbps, long long frameIndex);

}  // namespace lame_enc
