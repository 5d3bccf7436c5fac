// Source readers: one for each kind of audio file, all giving the same PCM to the component's
// path (TSampleConverter's dither and remix, the library's resampler). The kind is told by
// the file's content, never its name, in OpenAudioReader, which the component and the
// converter both call. Every reader streams, holding a bounded buffer whatever the file's
// length.
#pragma once

#include <memory>
#include <string>

#include "Classes.h"
#include "LameError.h"
#include "WaveReader.h"

class TAudioReader {
public:
    virtual ~TAudioReader() = default;
    // What Read gives: little-endian integers (8-bit unsigned, 16, 24, 32-bit signed) or
    // floats, interleaved, DataSize bytes in all. Raw files: Wave false, the settings tell.
    const TWaveFormat &Format() const { return FFormat; }
    // Up to Count bytes of samples, Count a whole number of frames (Format().BlockAlign) but
    // for the data's last bytes; fewer only at the end of the data. Corrupt audio raises
    // ELameError "Cannot decode file \"<full path>\". <what> at <m:ss.mmm> (sample <n>)".
    virtual std::uint32_t Read(void *Buffer, std::uint32_t Count) = 0;
    // Before the first Read: moves to frame First, sample-exact, where the reader can do so
    // without decoding what lies before it. False when it cannot; then nothing has moved and
    // the caller reads its way there.
    virtual bool SeekFrame(std::uint64_t First) {
        static_cast<void>(First);
        return false;
    }

protected:
    TWaveFormat FFormat;
};

// A file whose signature names a kind that no reader takes (a picture, an archive, a video):
// "Cannot encode file \"<full path>\". a PNG image, not audio". A folder's walk passes over
// such files; named on their own they are refused.
class EUnreadableKind : public ELameError {
public:
    using ELameError::ELameError;
};

// The reader for what Source holds, from its start: WAVE and RIFX, AIFF and AIFF-C, FLAC
// (native or in Ogg), Ogg Vorbis, Opus, and raw 16-bit PCM when no signature is known
// (Signatures.h). A file of a known kind that cannot be encoded raises ELameError "Cannot
// encode file \"<full path>\". <reason>", EUnreadableKind when no reader takes its kind, and
// so does one without a whole frame of samples (raw: a 16-bit value), with the reason "no
// audio". Source must outlive the reader.
std::unique_ptr<TAudioReader> OpenAudioReader(TWaveSource &Source, const std::string &FileName);

// Opens the file as the component does (shared with other readers), gives its reader's
// format and closes it again.
TWaveFormat ReadAudioFile(const std::string &FileName);

// How the component opens a source: readers share it, writers are shut out.
constexpr std::uint16_t fmOpenSource = fmOpenRead | fmShareDenyWrite;
