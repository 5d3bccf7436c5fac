// FLAC, native or in Ogg, through libFLAC. Frames are decoded one at a time into a buffer of
// one frame's samples (at most 65535 frames of eight 32-bit channels); the MD5 signature of
// the stream is checked when its last sample has been given. A stream whose STREAMINFO gives
// no total (written to a pipe) is read to its end.
#include <FLAC/stream_decoder.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Readers.h"

namespace {

class TFlacReader final : public TAudioReader {
public:
    TFlacReader(TWaveSource &Source, const std::string &FileName, bool InOgg)
        : FSource(Source), FFileName(FileName), FDecoder(FLAC__stream_decoder_new()) {
        if (!FDecoder) throw std::bad_alloc();
        FLAC__stream_decoder_set_md5_checking(FDecoder, true);
        FLAC__stream_decoder_set_metadata_respond(FDecoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
        const auto Init = InOgg ? FLAC__stream_decoder_init_ogg_stream : FLAC__stream_decoder_init_stream;
        if (Init(FDecoder, ReadCallback, SeekCallback, TellCallback, LengthCallback, EofCallback,
                 WriteCallback, MetadataCallback, ErrorCallback,
                 this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            FLAC__stream_decoder_delete(FDecoder);
            RefuseSource(FileName, "the FLAC decoder cannot start");
        }
        try {
            Start(InOgg);
        } catch (...) {
            FLAC__stream_decoder_delete(FDecoder);
            throw;
        }
    }
    ~TFlacReader() override { FLAC__stream_decoder_delete(FDecoder); }
    TFlacReader(const TFlacReader &) = delete;
    TFlacReader &operator=(const TFlacReader &) = delete;

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Out = static_cast<std::uint8_t *>(Buffer);
        std::uint32_t Done = 0;
        while (Done < Count) {
            if (FTaken == FPending.size()) {
                if (FGiven == FFormat.DataSize || FEnded) break;
                DecodeFrame();
                if (FEnded) break;
            }
            const auto N =
                static_cast<std::uint32_t>(std::min<std::size_t>(Count - Done, FPending.size() - FTaken));
            std::memcpy(Out + Done, FPending.data() + FTaken, N);
            FTaken += N;
            Done += N;
            FGiven += N;
        }
        if ((FEnded || FGiven == FFormat.DataSize) && !FFinished) {
            FFinished = true;
            if (FFormat.LengthKnown) RefuseMoreThanStated();
            if (!FLAC__stream_decoder_finish(FDecoder))
                RaiseDecodeError(FFileName,
                                 "MD5 signature mismatch: the decoded audio is not what was encoded",
                                 FTotalFrames, FFormat.SampleRate);
        }
        return Done;
    }

    // libFLAC's own seek, sample-exact: it hands over the frame that holds First, cut to start
    // there. The MD5 signature is then not checked (the frames' checksums still are).
    bool SeekFrame(std::uint64_t First) override {
        // A source that cannot seek (a pipe) is read through instead: libFLAC could not go back.
        if (!FFormat.LengthKnown || FGiven != 0 || First >= FTotalFrames || FSource.Position() < 0)
            return false;
        FPending.clear();
        FTaken = 0;
        FFramesDecoded = First;
        if (FLAC__stream_decoder_seek_absolute(FDecoder, First) && FError.empty() && FLayoutChange.empty() &&
            !FLost) {
            FGiven = static_cast<std::uint32_t>(First * FFormat.BlockAlign);
            return true;
        }
        // Back to the first frame, as though no seek had been tried.
        FPending.clear();
        FError.clear();
        FLayoutChange.clear();
        FLost = false;
        FFramesDecoded = 0;
        if (!FLAC__stream_decoder_reset(FDecoder) ||
            !FLAC__stream_decoder_process_until_end_of_metadata(FDecoder))
            RaiseDecodeError(FFileName, "cannot go back to the stream's start after a failed seek", First,
                             FFormat.SampleRate);
        return false;
    }

private:
    void Start(bool InOgg) {
        const bool Ok = FLAC__stream_decoder_process_until_end_of_metadata(FDecoder);
        if (!Ok || !FHaveInfo) {
            if (!FError.empty()) RefuseSource(FFileName, "invalid FLAC header: " + FError);
            if (!Ok || FLAC__stream_decoder_get_state(FDecoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                RefuseSource(FFileName, "truncated FLAC header");
            // Its frames follow, but the block that states the stream's format is not there.
            RefuseSource(FFileName, "no STREAMINFO block: the stream does not state its format");
        }
        FFormat.Wave = true;
        FFormat.Kind = InOgg ? "Ogg FLAC" : "FLAC";
        CheckSourceLayout(FFileName, FChannels, FFormat.SampleRate);
        if (FBits < 4 || FBits > 32)
            RefuseSource(FFileName, "unsupported FLAC sample size: " + std::to_string(FBits) + " bits");
        // Exact in the narrowest container that holds the samples; 16-bit stereo passes through.
        FContainer = FBits <= 16 ? 2 : FBits <= 24 ? 3 : 4;
        FFormat.Format = TSampleFormat::Integer;
        FFormat.Channels = static_cast<std::uint16_t>(FChannels);
        FFormat.BitsPerSample = static_cast<std::uint16_t>(FContainer * 8);
        FFormat.BlockAlign = static_cast<std::uint16_t>(FContainer * FChannels);
        if (FChannels > 2)
            FFormat.Speakers = FMask ? SpeakersOfMask(FMask, FChannels) : WaveOrderSpeakers(FChannels);
        if (FTotalFrames == 0) {
            FFormat.LengthKnown = false;
            FFormat.DataSize = std::numeric_limits<std::uint32_t>::max();
            DecodeFrame();  // so that a stream of no frames is "no audio"
            if (FEnded) FFormat.DataSize = 0;
            return;
        }
        const std::uint64_t Bytes = FTotalFrames * FFormat.BlockAlign;
        if (Bytes > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataSize = static_cast<std::uint32_t>(Bytes);
    }

    // A stream with frames beyond the total its STREAMINFO states: that total is wrong, and
    // the audio after it would be lost.
    void RefuseMoreThanStated() {
        if (!FBeyondTotal) {
            const std::uint64_t Before = FFramesDecoded;
            FLAC__stream_decoder_process_single(FDecoder);
            FBeyondTotal = FFramesDecoded > Before || !FLayoutChange.empty();
        }
        if (FBeyondTotal)
            RaiseDecodeError(
                FFileName,
                "the stream goes on past the " + std::to_string(FTotalFrames) + " samples its header states",
                FTotalFrames, FFormat.SampleRate);
    }

    void DecodeFrame() {
        FPending.clear();
        FTaken = 0;
        while (FPending.empty()) {
            const bool Ok = FLAC__stream_decoder_process_single(FDecoder);
            if (!FLayoutChange.empty())
                RaiseDecodeError(FFileName, FLayoutChange, FFramesDecoded, FFormat.SampleRate);
            if (!FError.empty() && FSource.Position() < FSource.Size())
                RaiseDecodeError(FFileName, "corrupt FLAC frame (" + FError + ")", FFramesDecoded,
                                 FFormat.SampleRate);
            if (FLost)
                RaiseDecodeError(FFileName, "corrupt FLAC data: a stretch of the stream is missing",
                                 FFramesDecoded, FFormat.SampleRate);
            const auto State = FLAC__stream_decoder_get_state(FDecoder);
            const bool Stopped = !Ok || !FError.empty() || State == FLAC__STREAM_DECODER_END_OF_STREAM ||
                                 State == FLAC__STREAM_DECODER_ABORTED;
            if (!Stopped || (!FPending.empty() && FError.empty())) continue;
            if (FFormat.LengthKnown)
                RaiseEarlyEnd(FFileName, FTotalFrames, FFramesDecoded, FFormat.SampleRate);
            if (!FError.empty())
                RaiseDecodeError(FFileName, "the stream ends within a frame", FFramesDecoded,
                                 FFormat.SampleRate);
            FEnded = true;  // the end of a stream of unknown length
            return;
        }
        if (!FFormat.LengthKnown) {
            // The most that the 32-bit count of the component's run can take, less one frame.
            if (FPending.size() >= FFormat.DataSize - FGiven)
                RaiseDecodeError(FFileName, "more than 4 GiB of audio", FFramesDecoded, FFormat.SampleRate);
            return;
        }
        // A last frame beyond the length STREAMINFO gave: that length is wrong (told at its end).
        const std::size_t Left = FFormat.DataSize - FGiven;
        if (FPending.size() > Left) {
            FPending.resize(Left);
            FBeyondTotal = true;
        }
    }

    FLAC__StreamDecoderWriteStatus Write(const FLAC__Frame *Frame, const FLAC__int32 *const Channels[]) {
        const unsigned Blocksize = Frame->header.blocksize;
        if (Frame->header.sample_rate != FFormat.SampleRate)
            FLayoutChange = "the sample rate changes from " + std::to_string(FFormat.SampleRate) + " to " +
                            std::to_string(Frame->header.sample_rate) + " Hz";
        else if (Frame->header.channels != FChannels)
            FLayoutChange = "the number of channels changes from " + std::to_string(FChannels) + " to " +
                            std::to_string(Frame->header.channels);
        else if (Frame->header.bits_per_sample != FBits)
            FLayoutChange = "the sample size changes from " + std::to_string(FBits) + " to " +
                            std::to_string(Frame->header.bits_per_sample) + " bits";
        if (!FLayoutChange.empty()) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        // A second frame in one step: the decoder fills a lost stretch of the stream (as its
        // Ogg layer does for a missing page) without calling the error callback.
        if (!FPending.empty()) {
            FLost = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const unsigned Shift = FContainer * 8 - FBits;
        FPending.resize(std::size_t{Blocksize} * FChannels * FContainer);
        switch (FContainer) {
            case 2:
                Interleave<2>(Channels, Blocksize, Shift);
                break;
            case 3:
                Interleave<3>(Channels, Blocksize, Shift);
                break;
            default:
                Interleave<4>(Channels, Blocksize, Shift);
                break;
        }
        FFramesDecoded += Blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // The channels' samples side by side, little-endian, Width bytes each.
    template <unsigned Width>
    void Interleave(const FLAC__int32 *const Channels[], unsigned Blocksize, unsigned Shift) {
        std::uint8_t *Out = FPending.data();
        auto Put = [&](FLAC__int32 Sample) {
            const auto V = static_cast<std::uint32_t>(Sample) << Shift;
            for (unsigned b = 0; b < Width; ++b) Out[b] = static_cast<std::uint8_t>(V >> (8 * b));
            Out += Width;
        };
        const FLAC__int32 *Left = Channels[0];
        if (FChannels == 1) {
            for (unsigned i = 0; i < Blocksize; ++i) Put(Left[i]);
        } else if (FChannels == 2) {
            const FLAC__int32 *Right = Channels[1];
            for (unsigned i = 0; i < Blocksize; ++i) {
                Put(Left[i]);
                Put(Right[i]);
            }
        } else {
            for (unsigned i = 0; i < Blocksize; ++i)
                for (unsigned c = 0; c < FChannels; ++c) Put(Channels[c][i]);
        }
    }

    static TFlacReader &Self(void *Data) { return *static_cast<TFlacReader *>(Data); }
    static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder *, FLAC__byte Buffer[],
                                                      size_t *Bytes, void *Data) {
        const auto Want = static_cast<std::uint32_t>(std::min<size_t>(*Bytes, 1 << 20));
        *Bytes = Self(Data).FSource.Read(Buffer, Want);
        return *Bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                      : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    static FLAC__StreamDecoderSeekStatus SeekCallback(const FLAC__StreamDecoder *, FLAC__uint64 To,
                                                      void *Data) {
        return Self(Data).FSource.Seek(To) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                           : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder *, FLAC__uint64 *At,
                                                      void *Data) {
        const std::int64_t P = Self(Data).FSource.Position();
        if (P < 0) return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
        *At = static_cast<FLAC__uint64>(P);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus LengthCallback(const FLAC__StreamDecoder *, FLAC__uint64 *Length,
                                                          void *Data) {
        *Length = static_cast<FLAC__uint64>(std::max<std::int64_t>(Self(Data).FSource.Size(), 0));
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool EofCallback(const FLAC__StreamDecoder *, void *Data) { return Self(Data).FAtEnd; }
    static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder *, const FLAC__Frame *Frame,
                                                        const FLAC__int32 *const Buffer[], void *Data) {
        return Self(Data).Write(Frame, Buffer);
    }
    static void MetadataCallback(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *Block, void *Data) {
        auto &R = Self(Data);
        if (Block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            return R.ReadChannelMask(Block->data.vorbis_comment);
        if (Block->type != FLAC__METADATA_TYPE_STREAMINFO) return;
        const auto &Info = Block->data.stream_info;
        R.FHaveInfo = true;
        R.FChannels = Info.channels;
        R.FBits = Info.bits_per_sample;
        R.FFormat.SampleRate = Info.sample_rate;
        R.FTotalFrames = Info.total_samples;
    }
    // A layout other than FLAC's own order for the count is kept as WAVE's channel mask in a
    // comment, as the flac tool writes it.
    void ReadChannelMask(const FLAC__StreamMetadata_VorbisComment &Comments) {
        static constexpr char Name[] = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";
        constexpr std::size_t NameLength = sizeof Name - 1;
        for (FLAC__uint32 i = 0; i < Comments.num_comments; ++i) {
            const auto &C = Comments.comments[i];
            if (C.length <= NameLength || C.length > NameLength + 10 ||
                strncasecmp(reinterpret_cast<const char *>(C.entry), Name, NameLength) != 0)
                continue;
            const std::string Value(reinterpret_cast<const char *>(C.entry) + NameLength,
                                    C.length - NameLength);
            char *End = nullptr;
            const unsigned long Mask = std::strtoul(Value.c_str(), &End, 0);
            if (End && *End == '\0' && Mask != 0 && Mask <= 0xFFFFFFFF)
                FMask = static_cast<std::uint32_t>(Mask);
        }
    }

    static void ErrorCallback(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus Status,
                              void *Data) {
        auto &R = Self(Data);
        if (R.FError.empty()) R.FError = FLAC__StreamDecoderErrorStatusString[Status];
    }

    TWaveSource &FSource;
    std::string FFileName;
    FLAC__StreamDecoder *FDecoder;
    bool FHaveInfo = false, FFinished = false, FAtEnd = false;
    bool FEnded = false;        // a stream of unknown length has given its last frame
    bool FBeyondTotal = false;  // a frame lies beyond STREAMINFO's total
    bool FLost = false;         // frames were lost between two the decoder delivered
    std::string FLayoutChange;  // why a frame cannot follow the ones before it
    unsigned FChannels = 0, FBits = 0, FContainer = 2;
    std::uint32_t FMask = 0;  // from the channel-mask comment, 0 without one
    std::uint64_t FTotalFrames = 0, FFramesDecoded = 0;
    // Bytes handed to the caller so far, while the totals above count samples per channel.
    std::uint32_t FGiven = 0;
    std::vector<std::uint8_t> FPending;
    // Offset in FPending of the first byte not yet given; equal to its size when a new frame is
    // needed.
    std::size_t FTaken = 0;
    std::string FError;
};

}  // namespace

std::unique_ptr<TAudioReader> MakeFlacReader(TWaveSource &Source, const std::string &FileName, bool InOgg) {
    return std::make_unique<TFlacReader>(Source, FileName, InOgg);
}
