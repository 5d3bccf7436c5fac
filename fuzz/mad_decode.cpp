/*
 * Decodes a whole MP3 held in memory with libmad in one loop, counting frames and samples and
 * noting each fault, until the data ends or an error cannot be recovered from.
 */
#include "mad_decode.h"

#include <mad.h>

#include <vector>

TMadVerdict MadDecode(std::span<const std::uint8_t> Mp3) {
    // libmad reads up to MAD_BUFFER_GUARD bytes past a frame; zeros let it decode the last one.
    std::vector<unsigned char> Buffer(Mp3.begin(), Mp3.end());
    Buffer.resize(Mp3.size() + MAD_BUFFER_GUARD, 0);
    // Marks the end of the real bytes; what follows is padding.
    const unsigned char *End = Buffer.data() + Mp3.size();
    mad_stream Stream;
    mad_frame Frame;
    mad_synth Synth;
    mad_stream_init(&Stream);
    mad_frame_init(&Frame);
    mad_synth_init(&Synth);
    mad_stream_buffer(&Stream, Buffer.data(), Buffer.size());
    TMadVerdict Verdict;
    for (;;) {
        if (mad_frame_decode(&Frame, &Stream) == 0) {
            mad_synth_frame(&Synth, &Frame);
            ++Verdict.Frames;
            Verdict.Samples += Synth.pcm.length;
            continue;
        }
        // Running out of data is the normal end, and an error at or past End comes from the
        // padding, so neither is a fault.
        if (Stream.error == MAD_ERROR_BUFLEN || (Stream.this_frame && Stream.this_frame >= End)) break;
        Verdict.Faults += std::string(mad_stream_errorstr(&Stream)) + " at byte " +
                          std::to_string(Stream.this_frame ? Stream.this_frame - Buffer.data() : -1) + "\n";
        // After a recoverable error the next call goes on further along the stream.
        if (!MAD_RECOVERABLE(Stream.error)) break;
    }
    mad_synth_finish(&Synth);
    mad_frame_finish(&Frame);
    mad_stream_finish(&Stream);
    return Verdict;
}
