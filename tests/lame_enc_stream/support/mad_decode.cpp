/*
 * Decodes an MP3 held in memory with two further decoders and fills the same DecodeResult for
 * each. DecodeWithMad loops over frames in process, while DecodeWithJLayer goes through files in a
 * temporary folder and a Java child process. Both leave interleaved 16-bit samples in values. They
 * report trouble differently: the first counts every decoder error, the second sets errors to 0 or
 * 1.
 */
#include "mad_decode.h"

#include <mad.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "process.h"

namespace stream_test {
namespace {

// Full scale 1.0 becomes 32768, one above the 16-bit range, and is held at 32767; without the
// clamp the cast could not represent it.
std::int16_t Round16(mad_fixed_t v) {
    const double x = std::round(mad_f_todouble(v) * 32768.0);
    return static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
}

}  // namespace

DecodeResult DecodeWithMad(std::span<const std::uint8_t> mp3) {
    // libmad reads up to MAD_BUFFER_GUARD bytes past a frame before it accepts it.
    std::vector<std::uint8_t> data(mp3.begin(), mp3.end());
    data.resize(data.size() + MAD_BUFFER_GUARD, 0);
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    // The stream keeps pointers into data, so the vector must not be resized or destroyed until
    // decoding ends.
    mad_stream_buffer(&stream, data.data(), data.size());
    DecodeResult r;
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            // Running out of input is the normal end of the loop, not an error.
            if (stream.error == MAD_ERROR_BUFLEN) break;
            if (!MAD_RECOVERABLE(stream.error)) {
                r.messages += std::string("libmad: ") + mad_stream_errorstr(&stream) + "\n";
                ++r.errors;
                break;
            }
            // The guard bytes after the last frame read as a lost sync; nothing else may.
            if (stream.error == MAD_ERROR_LOSTSYNC && stream.this_frame >= data.data() + mp3.size()) break;
            r.messages += std::string("libmad: ") + mad_stream_errorstr(&stream) + "\n";
            ++r.errors;
            continue;
        }
        mad_synth_frame(&synth, &frame);
        r.rate = static_cast<int>(synth.pcm.samplerate);
        r.channels = synth.pcm.channels;
        ++r.frames;
        // The distance between the two pointers is the whole frame, header included.
        r.bytesInFrames += static_cast<std::size_t>(stream.next_frame - stream.this_frame);
        for (unsigned i = 0; i < synth.pcm.length; ++i)
            for (int ch = 0; ch < r.channels; ++ch) r.values.push_back(Round16(synth.pcm.samples[ch][i]));
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return r;
}

std::optional<DecodeResult> DecodeWithJLayer(std::span<const std::uint8_t> mp3, std::string &why) {
#if defined(JLAYER_JAR) && defined(JLAYER_DECODE_JAR)
    if (!std::filesystem::exists(JLAYER_JAR) || !std::filesystem::exists(JLAYER_DECODE_JAR)) {
        why = "JLayer (" JLAYER_JAR ") or its driver is missing";
        return std::nullopt;
    }
    TempDir dir;
    // -XX:-UsePerfData: no /tmp/hsperfdata_<user> folder left behind (the JVM ignores TMPDIR).
    WriteFile(dir.File("in.mp3"), mp3.data(), mp3.size());
    const ProgramResult p = RunProgram({"java", "-XX:-UsePerfData", "-cp", std::string(JLAYER_JAR) + ":" + JLAYER_DECODE_JAR,
                                        "JLayerDecode", dir.File("in.mp3").string(), dir.File("out.raw").string()});
    if (p.exitCode == -1) {
        why = "java could not be started";
        return std::nullopt;
    }
    // A line "44100 2 40" fills all three fields; whatever cannot be read stays 0.
    DecodeResult r;
    // first line: "rate channels frames"; then any fault the decoder reported
    std::sscanf(p.output.c_str(), "%d %d %zu", &r.rate, &r.channels, &r.frames);
    const std::size_t eol = p.output.find('\n');
    if (eol != std::string::npos) r.messages = p.output.substr(eol + 1);
    // Makes sure a failed run counts as an error even if it printed nothing after its first line.
    if (p.exitCode != 0 && r.messages.empty()) r.messages = p.output;
    r.errors = r.messages.empty() ? 0 : 1;
    std::ifstream raw(dir.File("out.raw"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    // Two bytes make one value and an odd last byte is dropped. The copy below keeps the byte
    // order, so the driver has to write samples in the host's order.
    r.values.resize(bytes.size() / 2);
    std::memcpy(r.values.data(), bytes.data(), r.values.size() * 2);
    return r;
#else
    (void)mp3;
    why = "JLayer (libjlayer-java) or a Java compiler was not found when the tests were configured";
    return std::nullopt;
#endif
}

}  // namespace stream_test
