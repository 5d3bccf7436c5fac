// MPEG audio (Layer III, also I and II) through libmpg123, as 32-bit floats. The stream is
// scanned through once before the audio for its exact length; the encoder delay and padding
// an Info frame records are cut (gapless), so an MP3 made from a WAVE file gives that file's
// samples back in number. libmpg123 skips the ID3 tags, which TagLib reads.
#include <mpg123.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "Readers.h"

namespace {

// The ID3v2 tag at B (10 bytes), with its footer, or 0.
std::uint64_t Id3v2Bytes(const std::uint8_t *B) {
    if (std::memcmp(B, "ID3", 3) != 0) return 0;
    std::uint64_t Size = 0;
    for (int i = 6; i < 10; ++i) Size = Size << 7 | (B[i] & 0x7F);
    return 10 + Size + ((B[5] & 0x10) ? 10 : 0);
}

class TMp3Reader final : public TAudioReader {
public:
    TMp3Reader(TWaveSource &Source, const std::string &FileName) : FSource(Source), FFileName(FileName) {
        CheckStart();
        int Error = MPG123_OK;
        FHandle = mpg123_new(nullptr, &Error);
        if (!FHandle)
            RefuseSource(FileName,
                         std::string("the MPEG decoder cannot start: ") + mpg123_plain_strerror(Error));
        try {
            Start();
        } catch (...) {
            mpg123_delete(FHandle);
            throw;
        }
    }
    ~TMp3Reader() override { mpg123_delete(FHandle); }
    TMp3Reader(const TMp3Reader &) = delete;
    TMp3Reader &operator=(const TMp3Reader &) = delete;

    std::uint32_t Read(void *Buffer, std::uint32_t Count) override {
        auto *Out = static_cast<std::uint8_t *>(Buffer);
        const std::uint32_t FrameBytes = FFormat.BlockAlign;
        std::uint32_t Done = 0;
        while (Count - Done >= FrameBytes && FGiven < FFormat.DataSize) {
            const std::uint32_t Want =
                std::min(Count - Done, FFormat.DataSize - FGiven) / FrameBytes * FrameBytes;
            std::size_t Got = 0;
            const int Result = mpg123_read(FHandle, Out + Done, Want, &Got);
            if (Result == MPG123_NEW_FORMAT) {
                long Rate = 0;
                int Channels = 0, Encoding = 0;
                mpg123_getformat(FHandle, &Rate, &Channels, &Encoding);
                if (Rate != static_cast<long>(FFormat.SampleRate) || Channels != FFormat.Channels)
                    RaiseDecodeError(FFileName,
                                     "the stream changes to " + std::to_string(Rate) + " Hz, " +
                                         std::to_string(Channels) + " channels",
                                     FFrames, FFormat.SampleRate);
            } else if (Result != MPG123_OK && Result != MPG123_DONE) {
                RaiseDecodeError(FFileName,
                                 std::string("corrupt MPEG audio (") + mpg123_strerror(FHandle) + ")",
                                 FFrames, FFormat.SampleRate);
            }
            Got -= Got % FrameBytes;
            if (Got == 0 && Result == MPG123_DONE)
                RaiseEarlyEnd(FFileName, FFormat.DataSize / FrameBytes, FFrames, FFormat.SampleRate);
            if constexpr (std::endian::native == std::endian::big) Swap(Out + Done, Got);
            Done += static_cast<std::uint32_t>(Got);
            FGiven += static_cast<std::uint32_t>(Got);
            FFrames += Got / FrameBytes;
        }
        return Done;
    }

private:
    // An MPEG frame where the file starts, or right behind its ID3v2 tags: libmpg123 would
    // otherwise hunt for a sync through whatever follows a tag.
    void CheckStart() {
        std::uint64_t At = 0;
        std::array<std::uint8_t, 10> Tag{};
        for (int Tags = 0; Tags < 8; ++Tags) {
            if (!FSource.Seek(At) || FSource.Read(Tag.data(), 10) != 10) break;
            const std::uint64_t Bytes = Id3v2Bytes(Tag.data());
            if (Bytes == 0) break;
            At += Bytes;
        }
        std::array<std::uint8_t, 4096> Head{};
        const std::uint32_t Got = FSource.Seek(At) ? FSource.Read(Head.data(), Head.size()) : 0;
        if (!StartsMpegAudio(std::span(Head).first(Got)))
            RefuseSource(FFileName, At ? "an ID3v2 tag with no MPEG audio after it" : "no MPEG audio frames");
        if (!FSource.Seek(0)) RefuseSource(FFileName, "cannot seek in the file");
    }

    void Start() {
        mpg123_param(FHandle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
        mpg123_param(FHandle, MPG123_REMOVE_FLAGS, MPG123_IGNORE_INFOFRAME, 0);
        // Floats at whatever rate and channels the stream has; the component's path does the rest.
        mpg123_format_none(FHandle);
        const long *Rates = nullptr;
        std::size_t RateCount = 0;
        mpg123_rates(&Rates, &RateCount);
        for (std::size_t i = 0; i < RateCount; ++i)
            mpg123_format(FHandle, Rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(FHandle, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
            mpg123_open_handle(FHandle, this) != MPG123_OK)
            RefuseSource(FFileName, std::string("invalid MPEG audio: ") + mpg123_strerror(FHandle));
        long Rate = 0;
        int Channels = 0, Encoding = 0;
        if (mpg123_getformat(FHandle, &Rate, &Channels, &Encoding) != MPG123_OK)
            RefuseSource(FFileName, std::string("invalid MPEG audio: ") + mpg123_strerror(FHandle));
        mpg123_frameinfo Info{};
        mpg123_info(FHandle, &Info);
        CheckSourceLayout(FFileName, static_cast<std::uint32_t>(std::max(Channels, 0)),
                          static_cast<std::uint32_t>(std::clamp<long>(Rate, 0, MaxSourceRate + 1)));
        // An Info frame with the encoder's delay states the stream's frames and samples.
        long Delay = -1;
        double Unused = 0;
        const bool Stated =
            mpg123_getstate(FHandle, MPG123_ENC_DELAY, &Delay, &Unused) == MPG123_OK && Delay >= 0;
        const off_t StatedFrames = Stated ? mpg123_framelength(FHandle) : -1;
        const off_t StatedSamples = Stated ? mpg123_length(FHandle) : -1;
        // The whole stream's frames, for its length; then back to its first sample.
        if (mpg123_scan(FHandle) != MPG123_OK || mpg123_seek(FHandle, 0, SEEK_SET) != 0)
            RefuseSource(FFileName,
                         std::string("cannot read the MPEG stream through: ") + mpg123_strerror(FHandle));
        const off_t Frames = mpg123_length(FHandle);
        if (Frames <= 0) RefuseSource(FFileName, "no audio");
        if (StatedFrames > 0 && mpg123_framelength(FHandle) < StatedFrames)
            RaiseEarlyEnd(FFileName, static_cast<std::uint64_t>(std::max<off_t>(StatedSamples, 0)),
                          static_cast<std::uint64_t>(Frames), static_cast<std::uint32_t>(Rate));
        FFormat.Wave = true;
        FFormat.Kind = Info.layer == 3 ? "MP3" : Info.layer == 2 ? "MP2" : "MP1";
        FFormat.Format = TSampleFormat::Float;
        FFormat.Channels = static_cast<std::uint16_t>(Channels);
        FFormat.SampleRate = static_cast<std::uint32_t>(Rate);
        FFormat.BitsPerSample = 32;
        FFormat.BlockAlign = static_cast<std::uint16_t>(4 * Channels);
        const auto Bytes = static_cast<std::uint64_t>(Frames) * FFormat.BlockAlign;
        if (Bytes > std::numeric_limits<std::uint32_t>::max())
            RefuseSource(FFileName, "more than 4 GiB of data");
        FFormat.DataSize = static_cast<std::uint32_t>(Bytes);
    }

    // libmpg123's floats are the machine's; the component takes them little-endian.
    static void Swap(std::uint8_t *Bytes, std::size_t Count) {
        for (std::size_t i = 0; i + 4 <= Count; i += 4) std::reverse(Bytes + i, Bytes + i + 4);
    }

    static TMp3Reader &Self(void *Data) { return *static_cast<TMp3Reader *>(Data); }
    static mpg123_ssize_t ReadCallback(void *Data, void *Buffer, std::size_t Bytes) {
        return Self(Data).FSource.Read(Buffer,
                                       static_cast<std::uint32_t>(std::min<std::size_t>(Bytes, 1 << 20)));
    }
    static off_t SeekCallback(void *Data, off_t Offset, int Whence) {
        TWaveSource &Source = Self(Data).FSource;
        return SeekFrom(Source, Offset, Whence) ? static_cast<off_t>(Source.Position()) : -1;
    }

    TWaveSource &FSource;
    std::string FFileName;
    mpg123_handle *FHandle = nullptr;
    std::uint32_t FGiven = 0;
    std::uint64_t FFrames = 0;
};

// The length of the MPEG audio frame (Layer I to III, any version) whose header is at B, or 0
// when the four bytes are no valid header.
std::size_t MpegFrameBytes(const std::uint8_t *B, int &Layer) {
    if (B[0] != 0xFF || (B[1] & 0xE0) != 0xE0) return 0;
    const int Version = (B[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
    Layer = 4 - ((B[1] >> 1) & 3);
    const int RateIndex = B[2] >> 4, FreqIndex = (B[2] >> 2) & 3, Padding = (B[2] >> 1) & 1;
    if (Version == 1 || Layer == 4 || RateIndex == 0 || RateIndex == 15 || FreqIndex == 3) return 0;
    static constexpr std::array<std::array<std::uint16_t, 15>, 3> Mpeg1 = {{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    }};
    static constexpr std::array<std::array<std::uint16_t, 15>, 2> Mpeg2 = {{
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    }};
    static constexpr std::array<std::uint32_t, 3> Rates = {44100, 48000, 32000};
    const bool One = Version == 3;
    const std::uint32_t Kbps = One ? Mpeg1[Layer - 1][RateIndex] : Mpeg2[Layer == 1 ? 0 : 1][RateIndex];
    const std::uint32_t Hz = Rates[FreqIndex] >> (One ? 0 : Version == 2 ? 1 : 2);
    if (Layer == 1) return (12 * Kbps * 1000 / Hz + Padding) * 4;
    const std::uint32_t Slots = Layer == 3 && !One ? 72 : 144;
    return Slots * Kbps * 1000 / Hz + Padding;
}

}  // namespace

bool StartsMpegAudio(std::span<const std::uint8_t> Head, int *Layer) {
    int First = 0, Next = 0;
    if (Head.size() < 4) return false;
    const std::size_t Bytes = MpegFrameBytes(Head.data(), First);
    if (Bytes == 0) return false;
    if (Layer) *Layer = First;
    if (Bytes == Head.size()) return true;  // a file of one frame
    // The next frame where this one ends, of the same version and layer.
    return Bytes + 4 <= Head.size() && MpegFrameBytes(Head.data() + Bytes, Next) != 0 && Next == First &&
           (Head[Bytes + 1] & 0x18) == (Head[1] & 0x18);
}

std::unique_ptr<TAudioReader> MakeMp3Reader(TWaveSource &Source, const std::string &FileName) {
    return std::make_unique<TMp3Reader>(Source, FileName);
}
