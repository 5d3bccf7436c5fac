// Opus through libopusfile, decoded at 48 kHz as 32-bit floats; a chain of streams is read
// when every link has the first one's channels.
#include <opusfile.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Readers.h"

namespace {

// Wraps libopusfile behind the TAudioReader interface. Construction opens the stream over a
// TWaveSource, refuses what cannot be used and fixes the format and the data size in bytes, so
// Read only has to decode until that size is reached. The library fetches its bytes by calling
// back into the same object, which it holds as an opaque pointer. Decoded floats pass through a
// reused buffer and come out little-endian. FGiven and FFrames advance together: the first stops
// the reading at the stated size, the second places errors in time.
constexpr std::uint32_t OpusRate = 48000;

class TOpusReader final : public TAudioReader {
public:
    TOpusReader(TWaveSource &Source, const std::string &FileName) : FSource(Source), FFileName(FileName) {
        // The null entry is the close callback: op_free then leaves the source alone, which the
        // reader only borrows and which must outlive it.
        const OpusFileCallbacks Callbacks = {ReadCallback, SeekCallback, TellCallback, nullptr};
        int Error = 0;
        FFile = op_open_callbacks(this, &Callbacks, nullptr, 0, &Error);
        if (!FFile)
            RefuseSource(FileName, Error == OP_EIMPL
                                       ? "an Opus stream in mapping family 255, which gives its "
                                         "channels no speaker positions"
                                       : "invalid or cut Opus stream");
        // The destructor does not run for a constructor that throws, so the handle is freed here
        // when Start refuses the stream.
        try {
            Start();
        } catch (...) {
            op_free(FFile);
            throw;
        }
    }
    ~TOpusReader() override { op_free(FFile); }
    // The handle holds the address of this object for its callbacks, so a copy would share it and
    // free it a second time.
    TOpusReader(const TOpusReader &) = delete;
    TOpusReader &operator=(const TOpusReader &) = delete;

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Out = static_cast<std::uint8_t *>(Buffer);
        const std::uint32_t FrameBytes = FFormat.BlockAlign;
        std::uint32_t Done = 0;
        while (Count - Done >= FrameBytes && FGiven < FFormat.DataSize) {
            // 5760 frames are 120 ms at 48 kHz, the longest an Opus packet can be; a larger
            // request is met over several turns of the loop.
            const int Want = static_cast<int>(std::min<std::uint32_t>((Count - Done) / FrameBytes, 5760));
            FSamples.resize(static_cast<std::size_t>(Want) * FFormat.Channels);
            // The size passed counts floats over all channels, the result counts frames: 5760
            // stereo frames ask for 11520 floats. Fewer than asked is normal and the loop goes on;
            // a negative result, a gap in the data included, ends the decoding.
            const int Got = op_read_float(FFile, FSamples.data(), static_cast<int>(FSamples.size()), nullptr);
            if (Got < 0) RaiseDecodeError(FFileName, "corrupt Opus data", FFrames, OpusRate);
            if (Got == 0) RaiseEarlyEnd(FFileName, FFormat.DataSize / FrameBytes, FFrames, OpusRate);
            // Frames beyond the stated size are dropped, so FGiven cannot pass DataSize and the
            // subtraction cannot wrap.
            const auto Frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                static_cast<std::uint64_t>(Got), (FFormat.DataSize - FGiven) / FrameBytes));
            for (std::uint32_t i = 0; i < Frames * FFormat.Channels; ++i) Out = PutFloat(Out, FSamples[i]);
            Done += Frames * FrameBytes;
            FGiven += Frames * FrameBytes;
            FFrames += Frames;
        }
        return Done;
    }

private:
    void Start() {
        const OpusHead *First = op_head(FFile, 0);
        if (!First) RefuseSource(FFileName, "invalid Opus stream");
        for (int Link = 1; Link < op_link_count(FFile); ++Link) {
            const OpusHead *Head = op_head(FFile, Link);
            const std::string Where = " where chained stream " + std::to_string(Link + 1) + " of " +
                                      std::to_string(op_link_count(FFile)) + " begins";
            if (!Head) RefuseSource(FFileName, "invalid Opus stream" + Where);
            if (Head->channel_count != First->channel_count)
                RefuseSource(FFileName, "the number of channels changes from " +
                                            std::to_string(First->channel_count) + " to " +
                                            std::to_string(Head->channel_count) + Where);
        }
        CheckSourceLayout(FFileName, static_cast<std::uint32_t>(std::max(First->channel_count, 0)), OpusRate);
        // Family 1 is Vorbis's order, which libopusfile keeps; other families' channels (an
        // ambisonic sound field, or no meaning at all) have no speakers to mix down by.
        if (First->channel_count > 2 && First->mapping_family != 1)
            RefuseSource(FFileName, "an Opus stream of " + std::to_string(First->channel_count) +
                                        " channels in mapping family " +
                                        std::to_string(First->mapping_family) +
                                        ", which gives them no speaker positions");
        // Link -1 asks for the sum over the whole chain; the result is negative when the source
        // cannot seek.
        const ogg_int64_t Frames = op_pcm_total(FFile, -1);
        if (Frames <= 0)
            RefuseSource(FFileName, Frames == 0 ? "no audio" : "an Opus stream of unknown length");
        if (!OggStreamIsWhole(FSource)) RaiseOggCut(FFileName, static_cast<std::uint64_t>(Frames), OpusRate);
        // Ogg positions in Opus count the pre-skip samples that are never played: an end at 480312
        // with a pre-skip of 312 gives 480000 frames, 10 seconds.
        if (const auto End = OggSerialRestart(FSource))
            RaiseOggSerialRestart(
                FFileName, static_cast<std::uint64_t>(std::max<std::int64_t>(*End - First->pre_skip, 0)),
                OpusRate);
        FFormat.Wave = true;
        FFormat.Kind = "Opus";
        FFormat.Format = TSampleFormat::Float;
        FFormat.Channels = static_cast<std::uint16_t>(First->channel_count);
        FFormat.SampleRate = OpusRate;
        // The header's input rate is only a note on the source, as decoding is at 48 kHz whatever
        // it says. It may be 0 for unknown, and then OriginalRate is left as it was.
        if (First->input_sample_rate >= MinSourceRate && First->input_sample_rate <= MaxSourceRate)
            FFormat.OriginalRate = First->input_sample_rate;
        FFormat.BitsPerSample = 32;
        FFormat.BlockAlign = static_cast<std::uint16_t>(4 * First->channel_count);
        FFormat.Speakers = VorbisOrderSpeakers(FFormat.Channels);
        // Multiplied in 64 bits so that the limit can be tested before narrowing: in stereo, at 8
        // bytes a frame, it is reached after about 3 hours 6 minutes.
        const auto Bytes = static_cast<std::uint64_t>(Frames) * FFormat.BlockAlign;
        if (Bytes > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataSize = static_cast<std::uint32_t>(Bytes);
    }

    static TOpusReader &Self(void *Data) { return *static_cast<TOpusReader *>(Data); }
    static int ReadCallback(void *Data, unsigned char *Buffer, int Bytes) {
        return static_cast<int>(
            Self(Data).FSource.Read(Buffer, static_cast<std::uint32_t>(std::max(Bytes, 0))));
    }
    static int SeekCallback(void *Data, opus_int64 Offset, int Whence) {
        return SeekFrom(Self(Data).FSource, Offset, Whence) ? 0 : -1;
    }
    static opus_int64 TellCallback(void *Data) { return Self(Data).FSource.Position(); }

    TWaveSource &FSource;
    std::string FFileName;
    OggOpusFile *FFile = nullptr;
    std::vector<float> FSamples;
    std::uint32_t FGiven = 0;
    std::uint64_t FFrames = 0;
};

}  // namespace

std::unique_ptr<TAudioReader> MakeOpusReader(TWaveSource &Source, const std::string &FileName) {
    return std::make_unique<TOpusReader>(Source, FileName);
}
