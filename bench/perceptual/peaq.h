// PEAQ's Objective Difference Grade (basic version) through GstPEAQ, the public implementation
// as a GStreamer element: both signals resampled to 48 kHz (libsoxr, very high quality, linear
// phase), written as raw 32-bit float and graded by `gst-launch-1.0 ... peaq` in its own process.
// 0 is transparent, -1 perceptible but not annoying, ... -4 very annoying.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signals.h"

namespace perceptual {

// The signal as PEAQ hears it: 48 kHz, float, interleaved, clipped to full scale.
struct Float48k {
    int channels = 2;
    std::vector<float> values;
};
Float48k To48k(const stream_test::Pcm &pcm);
void WriteF32(const std::string &path, const Float48k &x);

class Peaq {
public:
    // The plug-in at $PEAQ, else where the build script puts it; nothing when it is not there.
    static std::optional<Peaq> Find();
    const std::string &Plugin() const { return plugin_; }
    // Grades the raw files (as WriteF32 makes them, equal lengths); throws with GstPEAQ's output
    // when it gives no grade.
    double Odg(const std::string &refF32, const std::string &testF32, int channels) const;

private:
    explicit Peaq(std::string plugin) : plugin_(std::move(plugin)) {}
    std::string plugin_;
};

}  // namespace perceptual
