// Sources that hold no whole frame of samples, and AIFF and Vorbis rates beyond the range (or
// that no number of hertz can stand for): each is refused before its output exists, saying
// truthfully why.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ProcessFixture.h"
#include "SourceFiles.h"

namespace {

namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

// An AIFF-C of 16-bit mono at 8 kHz, 4000 frames of sound data, whose COMM says Frames.
Bytes AiffC(std::uint32_t Frames) {
    // The "NONE" compression type is what makes this an AIFF-C. The 8000 bytes of sound data stay
    // in place whatever Frames says, so AiffC(0) is a file whose header denies the samples that
    // follow it.
    Bytes B = sf::Aiff(sf::Tone(440, 8000, 1, 4000), 1, 8000, 16, "NONE");
    // The count is big-endian at bytes 22 to 25, which holds only while COMM is the first chunk:
    // 12 bytes of FORM header, 8 of chunk header and 2 of channels come before it. 4000 is written
    // as 00 00 0F A0.
    for (int i = 0; i < 4; ++i) B[22 + i] = static_cast<std::uint8_t>(Frames >> (24 - 8 * i));
    return B;
}

// The same with the 80-bit rate (after channels, frames and bits in COMM) given as a double.
Bytes AiffAtRate(double Rate) {
    Bytes B = AiffC(4000);
    // The rate follows the frame count (22 to 25) and the bit depth (26 and 27).
    std::uint8_t *R = &B[28];
    std::memset(R, 0, 10);
    if (std::isnan(Rate)) {
        // An exponent of all ones marks NaN or infinity. The fraction bit set below the integer
        // bit makes it NaN; the integer bit alone, as in the next branch, makes it infinity.
        R[0] = 0x7F, R[1] = 0xFF, R[2] = 0xC0;
    } else if (std::isinf(Rate)) {
        R[0] = 0x7F, R[1] = 0xFF, R[2] = 0x80;
    } else {
        int Exponent = 0;
        const double Fraction = std::frexp(Rate, &Exponent);  // in [0.5, 1)
        // Scaling by 2^64 puts the value in [2^63, 2^64), so it fits 64 bits with the top one set:
        // the 80-bit format stores its leading 1 explicitly. A double has 53 significant bits, so
        // none are lost. Rate must be positive, as no sign is written.
        const auto Mantissa = static_cast<std::uint64_t>(std::ldexp(Fraction, 64));
        // The format counts its mantissa from 1 and frexp from 0.5, hence the exponent less one
        // before the bias. For 192001 frexp gives 18, so Biased is 17 + 16383 = 16400, stored as
        // 40 10.
        const int Biased = Exponent - 1 + 16383;
        R[0] = static_cast<std::uint8_t>(Biased >> 8), R[1] = static_cast<std::uint8_t>(Biased);
        for (int i = 0; i < 8; ++i) R[2 + i] = static_cast<std::uint8_t>(Mantissa >> (56 - 8 * i));
    }
    return B;
}

// One input and the refusal it must meet. Reason is only pointed to, so its text has to outlive
// the check.
struct RefusedSource {
    const char *What;
    Bytes File;
    const char *Reason;  // after "Cannot encode file \"<path>\". "
};

class RefusedSourceTest : public CoderInFolder {
protected:
    void SetUp() override {
        // The fake is shared by the whole test program, so calls recorded by an earlier test would
        // otherwise spoil the count of encoded chunks.
        ResetFake();
        CoderInFolder::SetUp();
    }

    // Runs one source through the coder and checks both the message and that nothing was left
    // behind. It may be called repeatedly in a test: the fake is not reset between cases, so the
    // count of zero covers the earlier cases as well.
    void ExpectRefused(const RefusedSource &C) {
        SCOPED_TRACE(C.What);
        const std::string In = Input("in.src", C.File);
        SetFiles({In});
        bool Ended = false;
        Coder->OnEndFile = [&](TObject *, std::uint16_t, const std::string &) { Ended = true; };
        try {
            Coder->Process();
            // This failure is not fatal, so the checks after the catch still run and show how far
            // the coder got.
            ADD_FAILURE() << "not refused";
        } catch (const ELameError &E) {
            EXPECT_EQ(std::string(E.what()), "Cannot encode file \"" + In + "\". " + C.Reason);
        }
        EXPECT_FALSE(Ended);
        EXPECT_FALSE(std::filesystem::exists(Output(0)));
        EXPECT_EQ(Temporaries(Dir.Path()), std::vector<std::string>{});
        EXPECT_EQ(Fake().Count("beEncodeChunk"), 0);
    }
};

TEST_F(RefusedSourceTest, ASourceWithoutAWholeFrameHasNoAudio) {
    const Bytes OneByteDeclaredFour = [] {
        // The header takes 44 bytes, so cutting the 48-byte file to 45 leaves one byte of sound
        // while the header still declares four.
        Bytes B = Wave(4, {1, 2, 3, 4});
        B.resize(45);
        return B;
    }();
    // The cases reach "no audio" by different routes: no data, less than a frame, a header that
    // counts 0 frames before real data, and an unknown size where the LIST chunk must not be taken
    // for samples.
    const std::vector<RefusedSource> Cases = {
        {"WAVE of its header alone (a data size of 0, nothing after it)", Wave(4, {}), "no audio"},
        {"WAVE of 1 byte of 4-byte frames", Wave(4, {7}), "no audio"},
        {"WAVE declaring a frame that was cut to 1 byte", OneByteDeclaredFour, "no audio"},
        {"WAVE of 3 bytes of 4-byte frames", Wave(4, {7, 8, 9}), "no audio"},
        {"AIFF-C of 0 frames with 8000 bytes of sound data", AiffC(0), "no audio"},
        {"WAVE of an unknown data size with only a LIST chunk after it",
         WaveFile(WaveLayout().DeclaredDataSize(0xFFFFFFFF).AfterData(InfoList({{"INAM", "Song"}})), {}),
         "no audio"},
        {"AIFF of 0 frames", sf::Aiff({}, 2, 44100, 16), "no audio"},
        {"empty raw file", {}, "no audio"},
        {"raw file of 1 byte", {0x55}, "no audio"},
        {"raw file of 2 bytes, half a stereo frame", {0x55, 0x66}, "no audio"},
        {"raw file of 3 bytes of 4-byte stereo frames", {0x55, 0x66, 0x77}, "no audio"},
    };
    for (const RefusedSource &C : Cases) ExpectRefused(C);
}

TEST_F(RefusedSourceTest, AnAiffRateOutsideTheRangeIsNamedAsItIs) {
    // The message must give the rate as stored: 7999.25 keeps its fraction, and 1e300, too large
    // for any integer type here, is still printed.
    const std::vector<RefusedSource> Cases = {
        {"NaN", AiffAtRate(std::numeric_limits<double>::quiet_NaN()), "unsupported sample rate: NaN Hz"},
        {"infinity", AiffAtRate(std::numeric_limits<double>::infinity()),
         "unsupported sample rate: infinite Hz"},
        {"4e9", AiffAtRate(4e9), "unsupported sample rate: 4000000000 Hz"},
        {"192001", AiffAtRate(192001), "unsupported sample rate: 192001 Hz"},
        {"a fraction below 8000", AiffAtRate(7999.25), "unsupported sample rate: 7999.25 Hz"},
        {"1e300", AiffAtRate(1e300), "unsupported sample rate: 1e+300 Hz"},
    };
    for (const RefusedSource &C : Cases) ExpectRefused(C);
}

// An Ogg page's checksum: CRC-32 of polynomial 0x04C11DB7, unreflected, over the page with
// its checksum field zeroed.
void ResealOggPage(Bytes &B, std::size_t Page, std::size_t Length) {
    std::fill_n(B.begin() + static_cast<std::ptrdiff_t>(Page + 22), 4, 0);
    std::uint32_t Crc = 0;
    for (std::size_t i = Page; i < Page + Length; ++i) {
        // Each byte enters at the top of the register, highest bit first, from a start value of 0
        // and with no final inversion.
        Crc ^= std::uint32_t{B[i]} << 24;
        for (int k = 0; k < 8; ++k) Crc = Crc & 0x80000000u ? Crc << 1 ^ 0x04C11DB7u : Crc << 1;
    }
    // Ogg stores the checksum lowest byte first, unlike the big-endian fields of AIFF above.
    for (int k = 0; k < 4; ++k)
        B[Page + 22 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(Crc >> (8 * k));
}

TEST_F(RefusedSourceTest, AVorbisRateOutsideTheRangeIsNamedAsItIs) {
    const std::string Scratch = Dir / "scratch.ogg";
    sf::WriteVorbis(Scratch, sf::Tone(440, 44100, 1, 4410), 1, 44100);
    const Bytes Made = ReadFileBytes(Scratch);
    std::filesystem::remove(Scratch);
    // The first page holds the identification packet alone: its rate at packet byte 12.
    const std::size_t Packet = 27 + std::size_t{Made[26]}, PageLength = Packet + Made[27];
    for (const std::uint32_t Rate : {4000000000u, 192001u, 7999u}) {
        Bytes B = Made;
        for (int k = 0; k < 4; ++k)
            B[Packet + 12 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(Rate >> (8 * k));
        // The changed rate makes the old checksum wrong, and the page could then be refused as
        // damaged before its rate is looked at. With one segment of 30 bytes the packet starts at
        // 28, the rate at 40, and the page ends at 58.
        ResealOggPage(B, 0, PageLength);
        // The temporary string behind c_str() lives until the end of this full expression, so
        // Reason stays valid throughout the call.
        ExpectRefused({"Vorbis", B, ("unsupported sample rate: " + std::to_string(Rate) + " Hz").c_str()});
    }
}

TEST_F(RefusedSourceTest, AFractionalAiffRateWithinTheRangeIsTaken) {
    // 7999.6 is below 8000 but nearest to it in whole hertz, whereas 7999.25, refused above, is
    // nearest to 7999.
    SetFiles({Input("in.aifc", AiffAtRate(7999.6))});
    Coder->Process();
    EXPECT_TRUE(std::filesystem::exists(Output(0)));
}

}  // namespace
