// Ogg Vorbis through libvorbisfile, as 32-bit floats; a chain of streams is read when every
// link has the first one's rate and channels.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "Readers.h"

namespace {

class TVorbisReader final : public TAudioReader {
public:
    TVorbisReader(TWaveSource &Source, const std::string &FileName) : FSource(Source), FFileName(FileName) {
        const ov_callbacks Callbacks = {ReadCallback, SeekCallback, nullptr, TellCallback};
        if (ov_open_callbacks(this, &FFile, nullptr, 0, Callbacks) != 0)
            RefuseSource(FileName, "invalid or cut Ogg Vorbis stream");
        try {
            Start();
        } catch (...) {
            ov_clear(&FFile);
            throw;
        }
    }
    ~TVorbisReader() override { ov_clear(&FFile); }
    TVorbisReader(const TVorbisReader &) = delete;
    TVorbisReader &operator=(const TVorbisReader &) = delete;

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Out = static_cast<std::uint8_t *>(Buffer);
        const std::uint32_t FrameBytes = FFormat.BlockAlign;
        std::uint32_t Done = 0;
        while (Count - Done >= FrameBytes && FGiven < FFormat.DataSize) {
            float **Pcm = nullptr;
            const int Want = static_cast<int>(std::min<std::uint32_t>((Count - Done) / FrameBytes, 4096));
            const long Got = ov_read_float(&FFile, &Pcm, Want, &FLink);
            if (Got == OV_HOLE || Got < 0)
                RaiseDecodeError(FFileName, "corrupt Ogg Vorbis data", FFrames, FFormat.SampleRate);
            if (Got == 0)
                RaiseEarlyEnd(FFileName, FFormat.DataSize / FrameBytes, FFrames, FFormat.SampleRate);
            const auto Frames =
                static_cast<std::uint32_t>(std::min<long>(Got, (FFormat.DataSize - FGiven) / FrameBytes));
            for (std::uint32_t i = 0; i < Frames; ++i)
                for (int c = 0; c < FFormat.Channels; ++c) Out = PutFloat(Out, Pcm[c][i]);
            Done += Frames * FrameBytes;
            FGiven += Frames * FrameBytes;
            FFrames += Frames;
        }
        return Done;
    }

private:
    void Start() {
        const vorbis_info *First = ov_info(&FFile, 0);
        if (!First) RefuseSource(FFileName, "invalid Ogg Vorbis stream");
        for (long Link = 1; Link < ov_streams(&FFile); ++Link) {
            const vorbis_info *Info = ov_info(&FFile, Link);
            if (!Info || Info->channels != First->channels || Info->rate != First->rate)
                RefuseSource(FFileName, "a chain of Ogg Vorbis streams of different formats");
        }
        CheckSourceLayout(FFileName, static_cast<std::uint32_t>(std::max(First->channels, 0)),
                          static_cast<std::uint32_t>(std::clamp<long>(First->rate, 0, 0xFFFFFFFF)));  // as stored: 32 bits
        const ogg_int64_t Frames = ov_pcm_total(&FFile, -1);
        if (Frames <= 0)
            RefuseSource(FFileName, Frames == 0 ? "no audio" : "an Ogg Vorbis stream of unknown length");
        if (!OggStreamIsWhole(FSource))
            RaiseOggCut(FFileName, static_cast<std::uint64_t>(Frames),
                        static_cast<std::uint32_t>(First->rate));
        FFormat.Wave = true;
        FFormat.Kind = "Ogg Vorbis";
        FFormat.Format = TSampleFormat::Float;
        FFormat.Channels = static_cast<std::uint16_t>(First->channels);
        FFormat.SampleRate = static_cast<std::uint32_t>(First->rate);
        FFormat.BitsPerSample = 32;
        FFormat.BlockAlign = static_cast<std::uint16_t>(4 * First->channels);
        FFormat.Speakers = VorbisOrderSpeakers(FFormat.Channels);
        const auto Bytes = static_cast<std::uint64_t>(Frames) * FFormat.BlockAlign;
        if (Bytes > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataSize = static_cast<std::uint32_t>(Bytes);
    }

    static TVorbisReader &Self(void *Data) { return *static_cast<TVorbisReader *>(Data); }
    static size_t ReadCallback(void *Buffer, size_t Size, size_t Count, void *Data) {
        const size_t Bytes = std::min<size_t>(Size * Count, 1 << 20);
        return Size ? Self(Data).FSource.Read(Buffer, static_cast<std::uint32_t>(Bytes)) / Size : 0;
    }
    static int SeekCallback(void *Data, ogg_int64_t Offset, int Whence) {
        return SeekFrom(Self(Data).FSource, Offset, Whence) ? 0 : -1;
    }
    static long TellCallback(void *Data) { return static_cast<long>(Self(Data).FSource.Position()); }

    TWaveSource &FSource;
    std::string FFileName;
    OggVorbis_File FFile{};
    int FLink = 0;
    std::uint32_t FGiven = 0;
    std::uint64_t FFrames = 0;
};

}  // namespace

std::unique_ptr<TAudioReader> MakeVorbisReader(TWaveSource &Source, const std::string &FileName) {
    return std::make_unique<TVorbisReader>(Source, FileName);
}
