// The MP3 reader on streams of our own encoder library: by their Info frame they decode to
// exactly the samples that went in, in time with them, at every MPEG version, in CBR and VBR,
// behind ID3v2 tags and before an ID3v1 tag; what is chosen by its signature is MPEG audio only.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "AudioReader.h"
#include "LameError.h"
#include "Readers.h"
#include "encode.h"
#include "measure.h"

namespace {

namespace st = stream_test;
using Bytes = std::vector<std::uint8_t>;

// What the reader announced, next to the samples it then delivered, interleaved by channel.
struct TDecoded {
    TWaveFormat Format;
    std::vector<float> Samples;
};

// Opens the bytes as an MP3 and drains the reader into floats. Errors from opening and from
// decoding both pass through to the caller, which the refusal test relies on.
TDecoded Read(const Bytes &File) {
    TWaveBytes Source(File);
    const auto R = OpenAudioReader(Source, "a.mp3");
    TDecoded Out{R->Format(), {}};
    Bytes Pcm(R->Format().DataSize);
    std::uint32_t Done = 0;
    while (Done < Pcm.size()) {
        // 7777 is no multiple of 4, so requests end inside a sample and the reader must resume
        // there without losing or repeating bytes. The minimum keeps the last request within the
        // buffer.
        const std::uint32_t Got = R->Read(
            Pcm.data() + Done, std::min<std::uint32_t>(7777, static_cast<std::uint32_t>(Pcm.size()) - Done));
        if (Got == 0) break;
        Done += Got;
    }
    // If the reader stops early, the buffer shrinks to what came, so a shortfall shows up as a
    // wrong sample count and not as trailing silence.
    Pcm.resize(Done);
    // Samples are 32-bit floats, lowest byte first. The top byte is widened to unsigned before its
    // shift by 24, which would reach the sign bit of an int.
    for (std::size_t i = 0; i + 4 <= Pcm.size(); i += 4)
        Out.Samples.push_back(
            std::bit_cast<float>(static_cast<std::uint32_t>(Pcm[i] | Pcm[i + 1] << 8 | Pcm[i + 2] << 16) |
                                 static_cast<std::uint32_t>(Pcm[i + 3]) << 24));
    return Out;
}

// Takes every Channels-th value from c on: for c = 1 of 2 channels, the values at 1, 3, 5 and so
// on.
std::vector<double> Channel(const std::vector<float> &X, int Channels, int c) {
    std::vector<double> Out;
    for (std::size_t i = static_cast<std::size_t>(c); i < X.size(); i += static_cast<std::size_t>(Channels))
        Out.push_back(X[i]);
    return Out;
}

Bytes Id3v2(std::size_t Body) {
    Bytes B = {'I', 'D', '3', 4, 0, 0};
    // The tag size is written as four groups of 7 bits, highest first, with the top bit of each
    // byte clear. It leaves out the 10 header bytes: a Body of 3000 becomes 00 00 17 38, as 23 *
    // 128 + 56. Body must stay below 2^28.
    for (int Shift = 21; Shift >= 0; Shift -= 7)
        B.push_back(static_cast<std::uint8_t>((Body >> Shift) & 0x7F));
    B.resize(B.size() + Body, 0);
    return B;
}

Bytes Id3v1() {
    Bytes B(128, 0);
    // An ID3v1 tag is always 128 bytes, "TAG" and then fixed fields; here the title is "A title"
    // and the rest is zeros.
    std::copy_n("TAGA title", 10, B.begin());
    return B;
}

TEST(Mp3Reader, AStreamWithItsInfoFrameGivesBackExactlyItsInputInTime) {
    const struct {
        const char *What;
        int Rate, Mode, Kbps;
        bool Vbr;
        double Seconds;
        double MinSnrDb;
    } Cases[] = {
        {"MPEG-1 joint stereo CBR", 44100, 1, 128, false, 1.0037, 20},
        {"MPEG-1 stereo VBR at 48 kHz", 48000, 0, 32, true, 0.7, 20},
        {"MPEG-1 mono at 32 kHz", 32000, 3, 96, false, 0.55, 20},
        {"MPEG-2 mono at 22.05 kHz", 22050, 3, 48, false, 1.3, 15},
        {"MPEG-2 stereo at 16 kHz", 16000, 1, 64, false, 0.9, 15},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        st::EncodeSettings S;
        S.rate = C.Rate;
        S.mode = C.Mode;
        S.bitrate = C.Kbps;
        S.vbr = C.Vbr;
        // The Info frame carries the encoder's delay and padding, without which the decoded length
        // and start could not match the input.
        S.writeVbrHeader = true;
        const st::Pcm In = st::Sine(C.Rate, S.Channels(), C.Seconds, 440, 0.5);
        const Bytes Mp3 = st::Encode(S, In).mp3;
        for (const bool Tagged : {false, true}) {
            SCOPED_TRACE(Tagged ? "between ID3v2 and ID3v1 tags" : "bare");
            Bytes File = Mp3;
            if (Tagged) {
                const Bytes Head = Id3v2(3000);
                File.insert(File.begin(), Head.begin(), Head.end());
                const Bytes Tail = Id3v1();
                File.insert(File.end(), Tail.begin(), Tail.end());
            }
            const TDecoded D = Read(File);
            EXPECT_EQ(D.Format.Kind, "MP3");
            ASSERT_EQ(D.Format.SampleRate, static_cast<std::uint32_t>(C.Rate));
            ASSERT_EQ(D.Format.Channels, S.Channels());
            // Encoded audio comes in whole frames, so the padding must have been cut: 1.3 s at
            // 22050 Hz is 28665 samples, or 49 frames of 576 and 441 over. It is fatal because the
            // comparison below needs equal lengths.
            ASSERT_EQ(D.Samples.size(), In.values.size());
            for (int c = 0; c < S.Channels(); ++c) {
                const auto Source = st::ToDouble(In.values, S.Channels(), c);
                const auto Decoded = Channel(D.Samples, S.Channels(), c);
                // Encoder delay left in the output would show as a lag other than 0, even with the
                // right sample count.
                EXPECT_EQ(st::BestLag(Source, Decoded, 2000), 0) << c;
                // The coding is lossy, so closeness is judged by signal-to-noise ratio; the MPEG-2
                // cases are held to a lower floor.
                EXPECT_GT(st::SnrDb(Source, Decoded, 0), C.MinSnrDb) << c;
            }
        }
    }
}

TEST(Mp3Reader, WhatIsNoMpegAudioIsRefusedAndACutStreamFailsWhereItEnds) {
    st::EncodeSettings S;
    S.writeVbrHeader = true;
    const Bytes Mp3 = st::Encode(S, st::Sine(44100, 2, 1.0, 440, 0.5)).mp3;
    // The Info frame at the start survives the cut and still declares all 44100 samples of the one
    // second, which is how the missing end can be noticed.
    Bytes Cut(Mp3.begin(), Mp3.begin() + static_cast<std::ptrdiff_t>(Mp3.size() / 3));
    Bytes TagThenNoise = Id3v2(100);
    // 0xFF bytes match the sync pattern everywhere, but their bitrate index of all ones is not
    // allowed in a header.
    TagThenNoise.resize(TagThenNoise.size() + 5000, 0xFF);  // syncs, but no frame a header allows
    Bytes TagThenText = Id3v2(20);
    // The tag takes 10 + 20 bytes, so 30 bytes of text follow it.
    TagThenText.resize(60, 'x');
    const struct {
        const char *What;
        Bytes File;
        const char *Message;
    } Cases[] = {
        {"a third of the stream", Cut,
         "Cannot decode file \"%\". the stream ends before its 44100 samples at 0:00."},
        {"an ID3v2 tag before bytes of 0xFF", TagThenNoise,
         "Cannot encode file \"%\". an ID3v2 tag with no MPEG audio after it"},
        {"an ID3v2 tag before text", TagThenText,
         "Cannot encode file \"%\". an ID3v2 tag with no MPEG audio after it"},
        {"an ID3v2 tag alone", Id3v2(100),
         "Cannot encode file \"%\". an ID3v2 tag with no MPEG audio after it"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        std::string Want = C.Message;
        Want.replace(Want.find('%'), 1, FullPath("a.mp3"));
        try {
            Read(C.File);
            ADD_FAILURE() << "accepted";
        } catch (const ELameError &E) {
            // Only the beginning is compared, so a message may go on with further detail after the
            // expected text.
            EXPECT_EQ(std::string(E.what()).substr(0, Want.size()), Want) << E.what();
        }
    }
}

// The frame test of the signature: two frames in a row, never one chance sync in samples.
TEST(Mp3Reader, MpegAudioIsKnownByTwoFramesInARow) {
    st::EncodeSettings S;
    const Bytes Mp3 = st::Encode(S, st::Sine(44100, 2, 1.0, 440, 0.5)).mp3;
    // Shifted begins at byte 1 and 4096 bytes of it are taken below, so the stream must hold at
    // least 4097.
    ASSERT_GT(Mp3.size(), 4097u);
    Bytes OneHeader(4096, 0);
    std::copy_n(Mp3.begin(), 4, OneHeader.begin());  // a valid header, then silence
    Bytes Shifted(Mp3.begin() + 1, Mp3.end());
    const struct {
        const char *What;
        Bytes Head;
        bool Mpeg;
    } Cases[] = {
        {"a stream", Bytes(Mp3.begin(), Mp3.begin() + 4096), true},
        {"one header and silence", OneHeader, false},
        {"a stream a byte in", Bytes(Shifted.begin(), Shifted.begin() + 4096), false},
        {"three bytes", Bytes(Mp3.begin(), Mp3.begin() + 3), false},
        {"raw 16-bit -1 values", Bytes(4096, 0xFF), false},
    };
    // The head must begin exactly on a frame: the same stream one byte in is not recognised, nor
    // are three bytes, too few for even one 4-byte header.
    for (const auto &C : Cases) EXPECT_EQ(StartsMpegAudio(C.Head), C.Mpeg) << C.What;
}

}  // namespace
