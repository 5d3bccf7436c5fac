// WavPack through libwavpack: lossless, and hybrid with its correction file (the name with a
// "c" added, x.wv -> x.wvc) beside it, which makes it lossless again. Integers come in the
// narrowest container that holds them, floats as 32-bit floats; every block's checksum is
// checked as it is decoded. libwavpack skips the APEv2 tag, which TagLib reads.
#include <wavpack/wavpack.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "Readers.h"

namespace {

// One of the two files as libwavpack's callbacks reach it, with the one byte it may push back.
struct TWavPackStream {
    // Not owned through this pointer; in the correction stream, null means there is no correction
    // data.
    TWaveSource *Source = nullptr;
    // The byte value from 0 to 255, or -1 when nothing is pushed back.
    int Pushed = -1;
};

TWavPackStream &Of(void *Id) { return *static_cast<TWavPackStream *>(Id); }

// The pushed-back byte goes out first and counts toward the total: a request for 32 bytes then
// takes 31 from the source. The clamp keeps a negative Count from becoming a huge unsigned one.
std::int32_t ReadBytes(void *Id, void *Data, std::int32_t Count) {
    TWavPackStream &S = Of(Id);
    auto *Out = static_cast<std::uint8_t *>(Data);
    std::int32_t Done = 0;
    if (Count > 0 && S.Pushed >= 0) {
        *Out++ = static_cast<std::uint8_t>(S.Pushed);
        S.Pushed = -1;
        Done = 1;
    }
    return Done + static_cast<std::int32_t>(
                      S.Source->Read(Out, static_cast<std::uint32_t>(std::max(Count - Done, 0))));
}
// A pushed-back byte has been read from the source but not yet by the library, so the library's
// position is one lower: source at 11, reported as 10.
std::int64_t GetPosition(void *Id) {
    const std::int64_t P = Of(Id).Source->Position();
    return P < 0 ? P : P - (Of(Id).Pushed >= 0 ? 1 : 0);
}
// The pushed-back byte belongs to the old place, so it is dropped before the move.
int SetPositionAbsolute(void *Id, std::int64_t Position) {
    Of(Id).Pushed = -1;
    return Position >= 0 && Of(Id).Source->Seek(static_cast<std::uint64_t>(Position)) ? 0 : -1;
}
// A move from the current place must start at the library's position, not the source's. With the
// source at 11 and a byte pushed back, a move by 5 from 10 becomes one by 4 from 11, and both end
// at 15.
int SetPositionRelative(void *Id, std::int64_t Delta, int Whence) {
    TWavPackStream &S = Of(Id);
    if (Whence == SEEK_CUR && S.Pushed >= 0) --Delta;
    S.Pushed = -1;
    return SeekFrom(*S.Source, Delta, Whence) ? 0 : -1;
}
// There is one slot, so a second push before a read replaces the first. Returns the byte, as
// ungetc does.
int PushBackByte(void *Id, int C) { return Of(Id).Pushed = C; }
std::int64_t GetLength(void *Id) { return Of(Id).Source->Size(); }
// A source that cannot tell its position counts as one that cannot seek.
int CanSeek(void *Id) { return Of(Id).Source->Position() >= 0 ? 1 : 0; }
std::int32_t WriteBytes(void *, void *, std::int32_t) { return 0; }
int TruncateHere(void *) { return -1; }
// Closes nothing, as the sources belong to the reader or its caller and not to libwavpack.
int Close(void *) { return 0; }

// The order is that of the library's struct. One table serves all readers, since the state of a
// file comes in through Id.
WavpackStreamReader64 Callbacks = {ReadBytes,           WriteBytes,   GetPosition, SetPositionAbsolute,
                                   SetPositionRelative, PushBackByte, GetLength,   CanSeek,
                                   TruncateHere,        Close};

// Opens the main stream, with a correction stream if there is one, and turns the int32 samples
// that libwavpack returns into packed frames. Start settles width, format and length once; Read
// and Put depend on them.
class TWavPackReader final : public TAudioReader {
public:
    // Correction: the correction file's bytes, or null to look for the file beside Source's.
    TWavPackReader(TWaveSource &Source, const std::string &FileName, TWaveSource *Correction, bool Look)
        : FFileName(FileName) {
        // Both streams must be complete before the open, which already reads through them and
        // keeps their addresses.
        FMain.Source = &Source;
        FCorrection.Source = Correction;
        if (Look) OpenCorrection();
        char Error[128] = {};
        FContext = WavpackOpenFileInputEx64(&Callbacks, &FMain, FCorrection.Source ? &FCorrection : nullptr,
                                            Error, OPEN_WVC | OPEN_NORMALIZE, 0);
        if (!FContext) RefuseSource(FileName, std::string("invalid WavPack file: ") + Error);
        // The destructor does not run for an object whose constructor throws, so the context is
        // closed here.
        try {
            Start();
        } catch (...) {
            WavpackCloseFile(FContext);
            throw;
        }
    }
    ~TWavPackReader() override { WavpackCloseFile(FContext); }
    // The context holds the addresses of FMain and FCorrection, which a copy would not own.
    TWavPackReader(const TWavPackReader &) = delete;
    TWavPackReader &operator=(const TWavPackReader &) = delete;

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Out = static_cast<std::uint8_t *>(Buffer);
        const std::uint32_t FrameBytes = FFormat.BlockAlign;
        std::uint32_t Done = 0;
        while (Count - Done >= FrameBytes && FGiven < FFormat.DataSize) {
            // The smallest of what fits the buffer, what is left to give and 4096 frames. A Count
            // of 100 with 6-byte frames asks for 16 and fills 96 bytes.
            const std::uint32_t Want = std::min<std::uint32_t>(
                {(Count - Done) / FrameBytes, (FFormat.DataSize - FGiven) / FrameBytes, 4096});
            // The library counts a sample once for all channels, so the buffer needs Want times
            // the channel count.
            FSamples.resize(std::size_t{Want} * FFormat.Channels);
            const std::uint32_t Got = WavpackUnpackSamples(FContext, FSamples.data(), Want);
            // Tested before the samples are copied out, and before the empty result below, so that
            // damage is not reported as an early end.
            if (WavpackGetNumErrors(FContext) != 0)
                RaiseDecodeError(FFileName, "corrupt WavPack block (its checksum does not match)", FFrames,
                                 FFormat.SampleRate);
            if (Got == 0)
                RaiseEarlyEnd(FFileName, FFormat.DataSize / FrameBytes, FFrames, FFormat.SampleRate);
            std::uint8_t *To = Out + Done;
            for (std::size_t i = 0; i < std::size_t{Got} * FFormat.Channels; ++i) To = Put(To, FSamples[i]);
            Done += Got * FrameBytes;
            FGiven += Got * FrameBytes;
            FFrames += Got;
        }
        return Done;
    }

private:
    // A correction file is looked for only beside a named file; one that is there but cannot
    // be opened is an error rather than a quiet lossy decode.
    void OpenCorrection() {
        // A failed lookup counts as no file, because the overload with an error code does not
        // throw.
        const std::string Name = FFileName + "c";
        std::error_code Error;
        if (FFileName.empty() || FFileName == "-" || !std::filesystem::is_regular_file(Name, Error)) return;
        FCorrectionStream = std::make_unique<TFileStream>(Name, fmOpenSource);
        FCorrectionSource = std::make_unique<TWaveFileSource>(*FCorrectionStream);
        FCorrection.Source = FCorrectionSource.get();
    }

    // Runs with the context open and throws on what the reader does not take; the constructor then
    // closes the context.
    void Start() {
        const int Mode = WavpackGetMode(FContext);
        if (WavpackGetQualifyMode(FContext) & QMODE_DSD_AUDIO)
            RefuseSource(FFileName, "DSD audio in WavPack");
        const int Channels = WavpackGetNumChannels(FContext);
        CheckSourceLayout(FFileName, static_cast<std::uint32_t>(std::max(Channels, 0)),
                          WavpackGetSampleRate(FContext));
        const std::int64_t Frames = WavpackGetNumSamples64(FContext);
        if (Frames < 0) RefuseSource(FFileName, "a WavPack stream of unknown length");
        if (Frames == 0) RefuseSource(FFileName, "no audio");
        FFloat = (Mode & MODE_FLOAT) != 0;
        // The container's width in bytes, not the precision: 20-bit audio takes 3 bytes, so a
        // stereo frame has 6.
        FWidth = FFloat ? 4u : static_cast<unsigned>(std::clamp(WavpackGetBytesPerSample(FContext), 1, 4));
        FFormat.Wave = true;
        FFormat.Kind = "WavPack";
        FFormat.Format = FFloat ? TSampleFormat::Float : TSampleFormat::Integer;
        FFormat.Channels = static_cast<std::uint16_t>(Channels);
        FFormat.SampleRate = WavpackGetSampleRate(FContext);
        FFormat.BitsPerSample = static_cast<std::uint16_t>(FWidth * 8);
        FFormat.BlockAlign = static_cast<std::uint16_t>(FWidth * static_cast<unsigned>(Channels));
        // Mono and stereo keep the format's default speakers. With more channels the file's mask
        // decides, and a mask of 0 falls back to the usual WAVE order.
        if (Channels > 2) {
            const auto Mask = static_cast<std::uint32_t>(WavpackGetChannelMask(FContext));
            FFormat.Speakers = Mask ? SpeakersOfMask(Mask, static_cast<unsigned>(Channels))
                                    : WaveOrderSpeakers(static_cast<unsigned>(Channels));
        }
        const auto Bytes = static_cast<std::uint64_t>(Frames) * FFormat.BlockAlign;
        if (Bytes > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataSize = static_cast<std::uint32_t>(Bytes);
        // Comes after the rate is set, which its error message uses.
        CheckWhole(static_cast<std::uint64_t>(Frames));
        // Hybrid mode without a correction stream in use still decodes, so this is a warning and
        // not a refusal.
        if ((Mode & MODE_HYBRID) && !(Mode & MODE_WVC))
            FFormat.Warnings.push_back("a hybrid WavPack file without its correction file " +
                                       FullPath(FFileName + "c") + ": decoded lossy");
    }

    // A file cut inside a block fails before its audio, where that block would have begun:
    // the blocks' headers are walked (a seek each) up to whatever follows them (an APEv2 tag).
    void CheckWhole(std::uint64_t Total) {
        TWaveSource &Source = *FMain.Source;
        // This is the source's own position, not GetPosition's, so a pushed-back byte stays valid
        // once the source is returned there. Without a known size or position the check is left
        // out.
        const std::int64_t Size = Source.Size(), Start = Source.Position();
        if (Size <= 0 || Start < 0) return;
        std::uint64_t At = 0;
        std::array<std::uint8_t, 32> Header{};
        while (Source.Seek(At) && Source.Read(Header.data(), 32) == 32 &&
               std::memcmp(Header.data(), "wvpk", 4) == 0) {
            auto Le32 = [&](std::size_t i) {
                return std::uint32_t{Header[i]} | std::uint32_t{Header[i + 1]} << 8 |
                       std::uint32_t{Header[i + 2]} << 16 | std::uint32_t{Header[i + 3]} << 24;
            };
            // The size field does not count the 8 bytes of the tag and itself: a block at 0 with a
            // size of 1000 is followed by one at 1008. Next is at least 8 further on, so the walk
            // ends.
            const std::uint64_t Next = At + 8 + Le32(4);
            // A block that ends exactly at the file's end is whole.
            if (Next > static_cast<std::uint64_t>(Size)) {
                // The block's first sample has a 40-bit index with its top 8 bits in byte 10: a 1
                // there and a low part of 5 make 4,294,967,301.
                const std::uint64_t Index = std::uint64_t{Header[10]} << 32 | Le32(16);
                Source.Seek(static_cast<std::uint64_t>(Start));
                RaiseEarlyEnd(FFileName, Total, Index, FFormat.SampleRate);
            }
            At = Next;
        }
        // libwavpack goes on reading from where it stopped, so a source that cannot be put back is
        // unusable.
        if (!Source.Seek(static_cast<std::uint64_t>(Start)))
            RefuseSource(FFileName, "cannot seek in the file");
    }

    // libwavpack gives each sample in an int32, filling its bytes per sample (floats as their
    // bits); the component takes 8 bits unsigned.
    std::uint8_t *Put(std::uint8_t *Out, std::int32_t Sample) const {
        // The int32 holds the float's bit pattern, so it is reinterpreted and not converted.
        if (FFloat) return PutFloat(Out, std::bit_cast<float>(Sample));
        auto U = static_cast<std::uint32_t>(Sample);
        // Moves signed 8-bit values to the unsigned range, with wrapping: -128 becomes 0, 0
        // becomes 128 and 127 becomes 255 in the low byte.
        if (FWidth == 1) U += 0x80;
        // Low byte first: -2 at a width of 3 is written as FE FF FF.
        for (unsigned b = 0; b < FWidth; ++b) *Out++ = static_cast<std::uint8_t>(U >> (8 * b));
        return Out;
    }

    std::string FFileName;
    TWavPackStream FMain, FCorrection;
    // Declared before the source that reads from it, so it is destroyed after it; the destructor
    // has closed the context before either goes.
    std::unique_ptr<TFileStream> FCorrectionStream;
    std::unique_ptr<TWaveFileSource> FCorrectionSource;
    WavpackContext *FContext = nullptr;
    bool FFloat = false;
    unsigned FWidth = 2;
    // Kept between calls so that its memory is reused.
    std::vector<std::int32_t> FSamples;
    std::uint32_t FGiven = 0;
    std::uint64_t FFrames = 0;
};

}  // namespace

// The form that fits TReaderOpener: it looks for a correction file beside FileName.
std::unique_ptr<TAudioReader> MakeWavPackReader(TWaveSource &Source, const std::string &FileName) {
    return std::make_unique<TWavPackReader>(Source, FileName, nullptr, true);
}

// For a caller that supplies the correction data itself. Null means none, and no file is looked
// for.
std::unique_ptr<TAudioReader> MakeWavPackReader(TWaveSource &Source, TWaveSource *Correction,
                                                const std::string &FileName) {
    return std::make_unique<TWavPackReader>(Source, FileName, Correction, false);
}
