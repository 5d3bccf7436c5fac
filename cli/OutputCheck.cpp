/*
 * Decides whether an existing MP3 can be kept, running the checks in order and stopping at the
 * first that fails, with its reason as text; an empty string means nothing was found against it.
 * WhyNotDone compares file dates, has WhyNotWhole walk the frames, compares the settings recorded
 * in the ID3v2 tag with those wanted now, and last compares lengths. The walk hands its frame
 * count to the length check through Mp3Frames, so it has to run first. The source's audio is
 * opened only after the output has passed the checks that need nothing from it but its date.
 */
#include "OutputCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "AudioReader.h"
#include "EncodeSettings.h"

namespace {

// Owns one descriptor for its lifetime; copying is deleted because two owners would close the same
// number twice. A failed open shows only as a negative Fd(), which the caller tests.
class ReadOnly {
public:
    explicit ReadOnly(const std::string &Path) : FFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnly() {
        if (FFd >= 0) ::close(FFd);
    }
    ReadOnly(const ReadOnly &) = delete;
    ReadOnly &operator=(const ReadOnly &) = delete;
    int Fd() const { return FFd; }
    // Count bytes at At, all of them or none.
    bool Read(std::uint64_t At, void *Into, std::size_t Count) const {
        auto *To = static_cast<char *>(Into);
        while (Count > 0) {
            // pread takes its own offset, so reads may jump between the tags, the end and the
            // frames without a seek. It may return fewer bytes than asked, hence the loop.
            const ssize_t Got = ::pread(FFd, To, Count, static_cast<off_t>(At));
            if (Got < 0 && errno == EINTR) continue;
            // Zero is the end of the file: a short read fails as a whole, though Into may already
            // be partly filled.
            if (Got <= 0) return false;
            To += Got, At += static_cast<std::uint64_t>(Got), Count -= static_cast<std::size_t>(Got);
        }
        return true;
    }

private:
    int FFd;
};

struct FrameHeader {
    bool Mpeg1;
    bool Mono;
    // The whole frame, its 4 header bytes included, so adding it to a frame's offset gives the
    // next frame.
    std::uint32_t Bytes;
};

// A Layer III frame header with a bit rate and a sample rate it can have.
std::optional<FrameHeader> ParseHeader(const unsigned char H[4]) {
    if (H[0] != 0xFF || (H[1] & 0xE0) != 0xE0) return std::nullopt;
    const int Version = (H[1] >> 3) & 3;                              // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    if (Version == 1 || ((H[1] >> 1) & 3) != 1) return std::nullopt;  // reserved, or not Layer III
    const int RateIndex = H[2] >> 4, FrequencyIndex = (H[2] >> 2) & 3;
    // Rate index 0 (free format) and 15 give no bit rate, so no frame length could be computed;
    // frequency index 3 is reserved and would read past Frequencies.
    if (RateIndex == 0 || RateIndex == 15 || FrequencyIndex == 3) return std::nullopt;
    static constexpr int Mpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int Mpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int Frequencies[] = {44100, 48000, 32000};
    const bool Mpeg1 = Version == 3;
    const int Kbps = (Mpeg1 ? Mpeg1Rates : Mpeg2Rates)[RateIndex];
    // MPEG-2 halves the MPEG-1 frequencies and MPEG-2.5 quarters them: 44100 becomes 22050 or
    // 11025.
    const int Hz = Frequencies[FrequencyIndex] >> (Mpeg1 ? 0 : Version == 2 ? 1 : 2);
    const int Padding = (H[2] >> 1) & 1;
    // The division must round down before the padding byte is added: 192 kbps at 44100 Hz gives
    // 27648000 / 44100 = 626, or 627 with padding.
    const auto Bytes = static_cast<std::uint32_t>((Mpeg1 ? 144 : 72) * Kbps * 1000 / Hz + Padding);
    return FrameHeader{Mpeg1, (H[3] >> 6) == 3, Bytes};
}

std::uint32_t Big32(const unsigned char *B) {
    // The casts come before the shifts because a byte would otherwise be promoted to a signed int,
    // which a shift by 24 can overflow.
    return std::uint32_t(B[0]) << 24 | std::uint32_t(B[1]) << 16 | std::uint32_t(B[2]) << 8 | B[3];
}

std::string RecordedSettings(const std::string &Mp3) {
    TagLib::MPEG::File File(Mp3.c_str(), false);
    if (!File.isValid() || !File.hasID3v2Tag()) return {};
    const auto *Frame = TagLib::ID3v2::UserTextIdentificationFrame::find(File.ID3v2Tag(), SettingsFrame);
    // Field 0 of a TXXX frame is its description and field 1 its value, so fewer than two fields
    // means nothing was recorded.
    if (!Frame || Frame->fieldList().size() < 2) return {};
    return Frame->fieldList()[1].to8Bit(true);
}

// Whether the frames hold the source's length: a stream cut at a frame boundary is whole by
// its headers (and without an Info frame nothing else says so), and a source replaced by one of
// another length under an older date is not older than its output. The encoder writes every
// sample and, for its delay and padding, 1000 to 2300 more; a few frames of room above.
std::string WhyNotItsLength(const Mp3Frames &Found, const TWaveFormat &F, const ConverterOptions &O,
                            std::uint64_t SourceFrames) {
    if (!F.LengthKnown) return {};
    const std::uint64_t FrameBytes = F.Wave ? F.BlockAlign : 2ull * O.RawChannels;
    const double InRate = F.Wave ? F.SampleRate : O.RawRate;
    if (FrameBytes == 0 || InRate <= 0) return {};
    // Both lengths are counted in samples per channel; raw input is taken as 2 bytes for each
    // channel.
    const std::uint64_t In = SourceFrames ? SourceFrames : F.DataSize / FrameBytes;
    const double OutRate = SettingsFor(F, O).Rate;
    const double Needed = static_cast<double>(In) * OutRate / InRate;
    const double Held = static_cast<double>(Found.Audio) * Found.Samples;
    // For 441000 samples at 44100 Hz encoded at 48000 Hz, 480000 are needed: 417 to 420 frames of
    // 1152 pass, 416 is too short and 421 exceeds 484608.
    if (Held >= Needed && Held <= Needed + 4 * 1152) return {};
    char Text[160];
    std::snprintf(Text, sizeof Text, "its frames hold %.3f s of audio where its source has %.3f s",
                  Held / OutRate, static_cast<double>(In) / InRate);
    return Text;
}

}  // namespace

std::string WhyNotWhole(const std::string &Mp3, Mp3Frames *Found) {
    const ReadOnly File(Mp3);
    struct stat Info {};
    if (File.Fd() < 0 || ::fstat(File.Fd(), &Info) != 0)
        return std::string("it cannot be read: ") + std::strerror(errno);
    const auto Size = static_cast<std::uint64_t>(Info.st_size);
    if (Size == 0) return "it is empty";
    std::uint64_t At = 0, End = Size;
    unsigned char Id3[10];
    if (File.Read(0, Id3, 10) && std::memcmp(Id3, "ID3", 3) == 0) {
        // The tag size holds 7 bits per byte and leaves out the 10-byte header and the optional
        // footer: size bytes 0, 0, 2, 1 mean 257, so audio starts at 267.
        At = 10 +
             (std::uint64_t(Id3[6] & 0x7F) << 21 | std::uint64_t(Id3[7] & 0x7F) << 14 |
              std::uint64_t(Id3[8] & 0x7F) << 7 | (Id3[9] & 0x7F)) +
             (Id3[5] & 0x10 ? 10 : 0);
    }
    unsigned char Tag[3];
    if (Size >= 128 && File.Read(Size - 128, Tag, 3) && std::memcmp(Tag, "TAG", 3) == 0) End = Size - 128;
    if (At >= End) return "it holds no audio";

    unsigned char H[4];
    if (!File.Read(At, H, 4)) return "it holds no audio";
    const auto First = ParseHeader(H);
    if (!First) return "its audio does not start with an MP3 frame";
    // The Info (CBR) or Xing (VBR) frame, after the header and the side information.
    const std::uint32_t Side = First->Mpeg1 ? (First->Mono ? 17 : 32) : (First->Mono ? 9 : 17);
    std::array<unsigned char, 16> X{};
    std::optional<std::uint32_t> Frames, Bytes;
    // The 16 bytes are the name, the flags and up to two counts; each count is present only if its
    // flag is set, so Bytes moves up when Frames is absent.
    if (First->Bytes >= 4 + Side + 16 && File.Read(At + 4 + Side, X.data(), X.size()) &&
        (std::memcmp(X.data(), "Info", 4) == 0 || std::memcmp(X.data(), "Xing", 4) == 0)) {
        const std::uint32_t Flags = Big32(&X[4]);
        std::size_t Field = 8;
        if (Flags & 1) Frames = Big32(&X[Field]), Field += 4;
        if (Flags & 2) Bytes = Big32(&X[Field]);
        if (!Frames || !Bytes) return "its Info frame gives no length (the encoding did not end)";
    }
    const std::uint64_t Start = At;
    std::uint64_t Count = 0;
    while (At < End) {
        if (End - At < 4 || !File.Read(At, H, 4)) return "it ends inside a frame";
        const auto Frame = ParseHeader(H);
        if (!Frame) return "its frames break off at byte " + std::to_string(At);
        // The smallest length ParseHeader can give is 24 bytes, so the walk always advances. A
        // last frame that is cut short carries At past End, which the test after the loop catches.
        At += Frame->Bytes;
        ++Count;
    }
    if (At != End) return "it ends inside a frame";
    // Filled before the Info counts are compared, so it may be set even when a reason is returned.
    if (Found) *Found = {Frames ? Count - 1 : Count, First->Mpeg1 ? 1152u : 576u};
    if (Frames) {
        // The two counts differ in scope: the frame count leaves out the Info frame, while the
        // byte count runs from that frame's first byte to End.
        if (Count - 1 != *Frames || End - Start != *Bytes)
            return "it has " + std::to_string(Count - 1) + " frames of " + std::to_string(End - Start) +
                   " bytes where its Info frame says " + std::to_string(*Frames) + " of " +
                   std::to_string(*Bytes);
    }
    return {};
}

std::string WhyNotDone(const std::string &Output, const std::string &Source, const ConverterOptions &O,
                       std::uint64_t SourceFrames) {
    struct stat Out {
    }, In{};
    if (::stat(Output.c_str(), &Out) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
    // Equal times pass, down to the nanosecond. If the source cannot be examined the date test is
    // skipped, and reading it below decides.
    if (::stat(Source.c_str(), &In) == 0 &&
        (Out.st_mtim.tv_sec < In.st_mtim.tv_sec ||
         (Out.st_mtim.tv_sec == In.st_mtim.tv_sec && Out.st_mtim.tv_nsec < In.st_mtim.tv_nsec)))
        return "it is older than its source";
    Mp3Frames Found;
    if (std::string Why = WhyNotWhole(Output, &Found); !Why.empty()) return Why;
    const std::string Recorded = RecordedSettings(Output);
    if (Recorded.empty()) return "it records no settings";
    if (std::string Why = WhyNotComparable(Recorded); !Why.empty()) return Why;
    TWaveFormat Format;
    try {
        Format = ReadAudioFile(Source);
    } catch (const std::exception &E) {
        return std::string("its source cannot be read: ") + E.what();  // the conversion says it again
    }
    const std::string Wanted = SettingsText(Format, O);
    // The texts must match exactly, so any difference in how SettingsText words a setting makes
    // existing outputs count as not done.
    if (Recorded != Wanted) return "it was made with other settings (" + Recorded + "; now " + Wanted + ")";
    return WhyNotItsLength(Found, Format, O, SourceFrames);
}
