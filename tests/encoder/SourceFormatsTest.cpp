// Every kind of source through the component and the real library, judged on what libmpg123
// decodes: the length at the output's rate within one frame, the tone within 0.1 %, its level
// in every channel. Corrupt and cut sources are refused naming the file (and where the audio
// broke), with no output left behind.
#include <algorithm>
#include <cmath>
#include <functional>

#include "Mp3Source.h"
#include "ProcessFixture.h"
#include "SourceFiles.h"
#include "WaveFile.h"
#include "decode.h"
#include "tone_fit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace sf = source_files;

// The tone must stay below half the lowest source rate: the 8 kHz cases allow up to 4000 Hz. The
// AIFF at 4 kHz further down gets a 100 Hz tone of its own.
constexpr double ToneHz = 1000;

// Root mean square over the half-open range [Begin, End). End must be greater than Begin, as the
// sum is divided by their difference. A sine of amplitude A gives A / sqrt(2), which is what the
// level check below compares with.
double Rms(const std::vector<double> &X, std::size_t Begin, std::size_t End) {
    double Sum = 0;
    for (std::size_t i = Begin; i < End; ++i) Sum += X[i] * X[i];
    return std::sqrt(Sum / static_cast<double>(End - Begin));
}

// One row of the conversion table. Rate is used to make the tone and to work out the expected
// length, DecodedRate to choose the output's rate. They differ for Opus from 16 kHz, which is
// decoded at 48 kHz.
struct FormatCase {
    const char *What;
    // Created in the test's folder and removed after its case, so rows may share a name. The
    // hybrid WavPack rows may not: see the removal at the end of the loop.
    const char *Name;
    int Channels;
    std::uint32_t Rate;         // the source's
    std::uint32_t DecodedRate;  // what its reader gives (Opus: 48 kHz)
    std::function<void(const std::string &Path, const std::vector<double> &Samples)> Write;
};

void Put(const std::string &Path, const Bytes &B) { WriteFileBytes(Path, B); }

using sf::Mp3;

// A small ID3v2.4 tag of padding only, as editors leave before the audio.
Bytes Id3v2Padding() {
    // A syncsafe size holds seven bits per byte, so the last two bytes, 1 and 0, mean 1 * 128 + 0.
    // With the 10-byte header the whole tag is 138 bytes.
    Bytes B = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0};  // 128 bytes of body, syncsafe
    B.resize(B.size() + 128, 0);
    return B;
}

// A is taken by value and extended, so the caller's own bytes stay as they were.
Bytes Joined(Bytes A, const Bytes &B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// A WavPack file and, for a hybrid one, its correction file beside it (the name with "c").
void PutWavPack(const std::string &Path, const sf::WavPackFiles &W, bool WithCorrection) {
    Put(Path, W.Wv);
    // A hybrid file written without its correction file holds just the lossy part, which must
    // still pass the same checks for length, tone and level.
    if (WithCorrection) Put(Path + "c", W.Wvc);
}

// The rate and channel count stand twice in a row, once as fields and once inside the lambda, and
// must agree. A tone made for 44100 Hz but written as 48000 would come out at about 1088 Hz and
// fail the 0.1 % check.
std::vector<FormatCase> Formats() {
    using S = const std::vector<double> &;
    using P = const std::string &;
    return {
        {"FLAC 16-bit stereo", "a.flac", 2, 44100, 44100,
         [](P F, S X) { sf::WriteFlac(F, X, 2, 44100, 16); }},
        {"FLAC 24-bit mono at 96 kHz", "a.flac", 1, 96000, 96000,
         [](P F, S X) { sf::WriteFlac(F, X, 1, 96000, 24); }},
        {"FLAC 8-bit at 22.05 kHz", "a.flac", 2, 22050, 22050,
         [](P F, S X) { sf::WriteFlac(F, X, 2, 22050, 8); }},
        {"FLAC 32-bit", "a.flac", 2, 48000, 48000, [](P F, S X) { sf::WriteFlac(F, X, 2, 48000, 32); }},
        {"Ogg FLAC", "a.oga", 2, 44100, 44100, [](P F, S X) { sf::WriteFlac(F, X, 2, 44100, 16, true); }},
        {"FLAC written to a pipe (no total)", "a.flac", 2, 44100, 44100,
         [](P F, S X) { Put(F, sf::PipedFlac(X, 2, 44100, 16)); }},
        {"FLAC of 24 bits written to a pipe", "a.flac", 1, 32000, 32000,
         [](P F, S X) { Put(F, sf::PipedFlac(X, 1, 32000, 24)); }},
        {"Ogg Vorbis stereo", "a.ogg", 2, 44100, 44100, [](P F, S X) { sf::WriteVorbis(F, X, 2, 44100); }},
        {"Ogg Vorbis mono at 32 kHz", "a.ogg", 1, 32000, 32000,
         [](P F, S X) { sf::WriteVorbis(F, X, 1, 32000); }},
        {"Ogg Vorbis whose granule positions start below zero", "a.ogg", 2, 44100, 44100,
         [](P F, S X) { sf::WriteVorbis(F, X, 2, 44100, {}, {.GranuleShift = -5733}); }},
        {"Opus stereo", "a.opus", 2, 48000, 48000, [](P F, S X) { sf::WriteOpus(F, X, 2, 48000); }},
        {"Opus mono from 16 kHz", "a.opus", 1, 16000, 48000, [](P F, S X) { sf::WriteOpus(F, X, 1, 16000); }},
        {"AIFF 16-bit", "a.aiff", 2, 44100, 44100, [](P F, S X) { Put(F, sf::Aiff(X, 2, 44100, 16)); }},
        {"AIFF 8-bit mono", "a.aif", 1, 22050, 22050, [](P F, S X) { Put(F, sf::Aiff(X, 1, 22050, 8)); }},
        {"AIFF 24-bit with COMM after SSND", "a.aiff", 2, 48000, 48000,
         [](P F, S X) { Put(F, sf::Aiff(X, 2, 48000, 24, "", {}, true)); }},
        {"AIFF 12-bit", "a.aiff", 1, 44100, 44100, [](P F, S X) { Put(F, sf::Aiff(X, 1, 44100, 12)); }},
        {"AIFF-C sowt", "a.aifc", 2, 44100, 44100,
         [](P F, S X) { Put(F, sf::Aiff(X, 2, 44100, 16, "sowt")); }},
        {"AIFF-C fl32", "a.aifc", 2, 44100, 44100,
         [](P F, S X) { Put(F, sf::Aiff(X, 2, 44100, 32, "fl32")); }},
        {"AIFF-C fl64", "a.aifc", 1, 48000, 48000,
         [](P F, S X) { Put(F, sf::Aiff(X, 1, 48000, 64, "fl64")); }},
        {"AIFF-C ulaw", "a.aifc", 1, 8000, 8000, [](P F, S X) { Put(F, sf::Aiff(X, 1, 8000, 16, "ulaw")); }},
        {"RIFX 16-bit", "a.wav", 2, 44100, 44100, [](P F, S X) { Put(F, sf::Rifx(X, 2, 44100, 16)); }},
        {"RIFX 24-bit mono", "a.wav", 1, 32000, 32000, [](P F, S X) { Put(F, sf::Rifx(X, 1, 32000, 24)); }},
        {"WAVE A-law", "a.wav", 1, 8000, 8000, [](P F, S X) { Put(F, sf::G711Wave(X, 1, 8000, true)); }},
        {"WAVE mu-law stereo", "a.wav", 2, 11025, 11025,
         [](P F, S X) { Put(F, sf::G711Wave(X, 2, 11025, false)); }},
        {"MP3 joint stereo at 192 kbit/s", "a.mp2", 2, 44100, 44100,
         [](P F, S X) { Put(F, Mp3(X, 2, 44100, 192)); }},
        {"MP3 mono VBR at 22.05 kHz", "a.mp2", 1, 22050, 22050,
         [](P F, S X) { Put(F, Mp3(X, 1, 22050, 32, true)); }},
        {"MP3 behind an ID3v2 tag at 32 kHz", "a.mp2", 2, 32000, 32000,
         [](P F, S X) { Put(F, Joined(Id3v2Padding(), Mp3(X, 2, 32000, 128))); }},
        {"WavPack 16-bit stereo", "a.wv", 2, 44100, 44100,
         [](P F, S X) { PutWavPack(F, sf::WavPack(X, 2, 44100, 16), false); }},
        {"WavPack 24-bit mono at 96 kHz", "a.wv", 1, 96000, 96000,
         [](P F, S X) { PutWavPack(F, sf::WavPack(X, 1, 96000, 24), false); }},
        {"WavPack float", "a.wv", 2, 48000, 48000,
         [](P F, S X) { PutWavPack(F, sf::WavPack(X, 2, 48000, 32, true), false); }},
        {"WavPack hybrid with its correction file", "h.wv", 2, 44100, 44100,
         [](P F, S X) { PutWavPack(F, sf::WavPack(X, 2, 44100, 16, false, 256), true); }},
        {"WavPack hybrid without its correction file", "l.wv", 2, 44100, 44100,
         [](P F, S X) { PutWavPack(F, sf::WavPack(X, 2, 44100, 16, false, 256), false); }},
    };
}

using SourceFormats = CoderInFolder;

TEST_F(SourceFormats, EachConvertsWithItsLengthToneAndLevel) {
    for (const FormatCase &C : Formats()) {
        SCOPED_TRACE(C.What);
        // About one and a half seconds: at 44100 Hz, 66150 + 77 = 66227 frames. It has to exceed
        // one second at the output's rate, or the length assertion before the channel loop fails.
        const std::size_t Frames = C.Rate * 3 / 2 + 77;
        const std::string In = Dir / C.Name;
        C.Write(In, sf::Tone(ToneHz, C.Rate, C.Channels, Frames));
        // The source's own rate where it has an MP3 rate, else 44.1 kHz; two channels.
        const std::uint32_t Out = C.DecodedRate == 96000  ? 48000
                                  : C.DecodedRate < 16000 ? 16000
                                                          : C.DecodedRate;
        Coder->SetSampleRate(Out);
        // Stereo output is forced for mono sources too, so the loop below can check two channels
        // in every case.
        Coder->SetMode(STEREO);
        Coder->SetBitrate(128);
        // The header frame carries the encoder's delay and padding, which gapless decoding uses to
        // trim the output back to the source's length.
        Coder->SetWriteVBRHeader(LongTrue);
        SetFiles({In});
        Coder->Process();

        const auto D = stream_test::Decode(ReadFileBytes(Output(0)), /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        // Rate and channel count are asserted, not just expected: the measurements below use the
        // rate for their windows and read channels 0 and 1.
        ASSERT_EQ(D.rate, static_cast<int>(Out));
        ASSERT_EQ(D.channels, 2);
        // Scaled from the source's rate, not the reader's. Opus from 16 kHz has 24000 + 77 = 24077
        // frames, so 24077 * 48000 / 16000 = 72231 are expected at the output.
        const double Expected = static_cast<double>(Frames) * Out / C.Rate;
        // 1152 samples are one Layer III frame at 32 kHz and above. At 16 and 22.05 kHz a frame
        // has 576, so the tolerance there amounts to two frames.
        EXPECT_NEAR(static_cast<double>(D.Frames()), Expected, 1152);
        const std::size_t Rate = Out, End = D.Frames();
        // The measurements leave out a quarter of a second at both ends, where the codecs' starts
        // and stops disturb the tone. More than one second of audio keeps End - Rate / 4 from
        // wrapping below zero and leaves at least half a second to measure.
        ASSERT_GT(End, Rate);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const std::vector<double> X = D.Channel(c);
            EXPECT_NEAR(resample_test::ZeroCrossingHz(X, Rate / 4, End - Rate / 4, D.rate), ToneHz,
                        ToneHz * 0.001);
            // A mono source fills both channels alike.
            const double Amplitude = 0.3 - 0.05 * (C.Channels == 2 ? c : 0);
            // For stereo the expected amplitudes are 0.3 and 0.25, so the RMS values are about
            // 0.212 and 0.177, with tolerances of 0.015 and 0.0125. These bands don't overlap, so
            // swapped channels fail, and so does an even mix of both, at about 0.194.
            EXPECT_NEAR(Rms(X, Rate / 4, End - Rate / 4), Amplitude / std::sqrt(2.0), Amplitude * 0.05);
        }
        // Just the source itself goes. The correction file h.wvc stays in the folder, which is why
        // the case without one is named l.wv: under the name h.wv it would find the leftover
        // beside it.
        std::filesystem::remove(In);
    }
}

// One row of the refusal table: Make builds the broken bytes and the test stores them under Name.
// Scratch is a path a row may use for a writer that needs a file; rows that build their bytes in
// memory ignore it.
struct BrokenCase {
    const char *What;
    const char *Name;
    std::function<Bytes(const std::string &Scratch)> Make;
    // The % stands for the source's path and must be present. The text is compared as a prefix, so
    // it may stop where the rest depends on compressed sizes, as in "at 0:0". Beginning with
    // "Cannot encode" also demands that no output exists.
    const char *Message;  // after "Cannot encode file "<path>". " or the decode error's start
};

// Turns a writer that takes a path into one that yields bytes: it writes the scratch file, reads
// it back and removes it, so the next row can use the same path.
Bytes Made(const std::string &Scratch, const std::function<void(const std::string &)> &Write) {
    Write(Scratch);
    Bytes B = ReadFileBytes(Scratch);
    std::filesystem::remove(Scratch);
    return B;
}

// Where a FLAC file's first frame begins, after its metadata blocks.
std::size_t FlacFramesStart(const Bytes &F) {
    // Skips the four-byte stream marker "fLaC".
    std::size_t At = 4;
    // A block is a four-byte header, with the last-block flag in the top bit and a 24-bit
    // big-endian length, and then its body. The step runs after Last is set, so the last block is
    // passed over too. A lone STREAMINFO of 34 bytes moves At from 4 to 42. F must hold its
    // metadata blocks whole, as the indexes are not checked.
    for (bool Last = false; !Last; At += 4 + (std::size_t{F[At + 1]} << 16 | F[At + 2] << 8 | F[At + 3]))
        Last = F[At] & 0x80;
    return At;
}

// An Ogg stream cut where a page past its middle begins: whole pages, the last one gone.
Bytes CutAtAPage(Bytes B) {
    // The array also holds a terminating zero, hence Capture + 4 as the end of the search pattern.
    const char Capture[] = "OggS";
    auto At =
        std::search(B.begin() + static_cast<std::ptrdiff_t>(B.size() / 2), B.end(), Capture, Capture + 4);
    // Thrown from Make, which runs outside the try block of the test, so a source too short for
    // this cut fails the test and is not taken for a refusal.
    if (At == B.end()) throw std::runtime_error("no page past the middle");
    B.erase(At, B.end());
    return B;
}

// An Ogg stream with the page that begins past its middle taken out.
Bytes WithoutAPage(Bytes B) {
    const char Capture[] = "OggS";
    const auto At =
        std::search(B.begin() + static_cast<std::ptrdiff_t>(B.size() / 2), B.end(), Capture, Capture + 4);
    // The search resumes after the marker just found, or it would find the same page again. With
    // no page at all, At + 4 would point past the end, so that case goes straight to the throw.
    const auto Next = At == B.end() ? B.end() : std::search(At + 4, B.end(), Capture, Capture + 4);
    if (Next == B.end()) throw std::runtime_error("no whole page past the middle");
    // Since another page must follow, the stream keeps its final page. What the reader meets is a
    // gap between intact pages, not a cut end.
    B.erase(At, Next);
    return B;
}

TEST_F(SourceFormats, BrokenSourcesAreRefusedNamingTheFileAndLeaveNoOutput) {
    // Exactly one second, so the counts in the messages convert easily: sample 22050 is 0:00.500.
    const auto Tone2 = sf::Tone(ToneHz, 44100, 2, 44100);
    auto Flac = [&](const std::string &S) {
        return Made(S, [&](const std::string &F) { sf::WriteFlac(F, Tone2, 2, 44100, 16); });
    };
    auto Vorbis = [&](const std::string &S) {
        return Made(S, [&](const std::string &F) { sf::WriteVorbis(F, Tone2, 2, 44100); });
    };
    auto Opus = [&](const std::string &S) {
        return Made(S, [&](const std::string &F) { sf::WriteOpus(F, Tone2, 2, 44100); });
    };
    // Long enough for many pages.
    const auto Tone8 = sf::Tone(ToneHz, 44100, 2, 8 * 44100);
    auto LongVorbis = [&](const std::string &S) {
        return Made(S, [&](const std::string &F) { sf::WriteVorbis(F, Tone8, 2, 44100); });
    };
    const Bytes Mp3Tone = Mp3(Tone2, 2, 44100, 128);
    const Bytes WavPackTone = sf::WavPack(Tone2, 2, 44100, 16).Wv;
    auto Cut = [](Bytes B) {
        B.resize(B.size() / 2);
        return B;
    };
    // XOR with a nonzero value is sure to change all 64 bytes, while the length stays the same. B
    // needs at least 128 bytes for the range to fit.
    auto Damaged = [](Bytes B) {
        for (std::size_t i = B.size() / 2; i < B.size() / 2 + 64; ++i) B[i] ^= 0x5A;
        return B;
    };
    // The lambdas hold references to the tones and helpers above, so they must run while this test
    // body is active, as they do in the loop below.
    const std::vector<BrokenCase> Cases = {
        {"FLAC cut in half", "a.flac",
         [&](const std::string &S) {
             Bytes B = Flac(S);
             // The header at the front survives with its total of 44100, which is how the reader
             // can tell that samples are missing.
             B.resize(B.size() / 2);
             return B;
         },
         "Cannot decode file \"%\". the stream ends before its 44100 samples at 0:0"},
        {"FLAC with a corrupt frame", "a.flac",
         [&](const std::string &S) {
             Bytes B = Flac(S);
             for (std::size_t i = B.size() / 2; i < B.size() / 2 + 64; ++i) B[i] ^= 0x5A;
             return B;
         },
         "Cannot decode file \"%\". corrupt FLAC frame ("},
        {"Ogg FLAC with a page missing in the middle", "a.oga",
         [&](const std::string &S) {
             return WithoutAPage(
                 Made(S, [&](const std::string &F) { sf::WriteFlac(F, Tone8, 2, 44100, 16, true); }));
         },
         "Cannot decode file \"%\". corrupt FLAC data: a stretch of the stream is missing at 0:0"},
        {"FLAC with a wrong MD5 signature", "a.flac",
         [&](const std::string &S) {
             Bytes B = Flac(S);
             // The marker and block header take 8 bytes and the MD5 signature begins 18 bytes into
             // STREAMINFO, so this flips its fifth byte. The audio is untouched, and the mismatch
             // can show only once all of it has been decoded.
             B[8 + 18 + 4] ^= 0xFF;  // in STREAMINFO's MD5, after the stream marker and block header
             return B;
         },
         "Cannot decode file \"%\". MD5 signature mismatch"},
        {"FLAC whose header states fewer samples than it holds", "a.flac",
         [&](const std::string &S) {
             // 0x5622 is 22050, half the samples present. The total's top four bits lie in byte 8
             // + 13, shared with the sample size, and are left alone because they are already zero
             // for 44100.
             Bytes B = Flac(S);
             // STREAMINFO's 36-bit total ends at byte 8 + 18 (the MD5 signature follows): 22050.
             B[8 + 14] = 0, B[8 + 15] = 0, B[8 + 16] = 0x56, B[8 + 17] = 0x22;
             return B;
         },
         "Cannot decode file \"%\". the stream goes on past the 22050 samples its header states at 0:00.500 "
         "(sample 22050)"},
        {"FLAC without STREAMINFO", "a.flac",
         [&](const std::string &S) {
             Bytes B = Flac(S);
             // Block type 1 is padding. The last-block flag and the length are kept, so the reader
             // can still step over the block to whatever follows.
             B[4] = static_cast<std::uint8_t>((B[4] & 0x80) | 1);  // the block read as padding
             return B;
         },
         "Cannot encode file \"%\". no STREAMINFO block: the stream does not state its format"},
        {"FLAC of no total cut within a frame", "a.flac",
         [&](const std::string &) {
             Bytes B = sf::PipedFlac(Tone2, 2, 44100, 16);
             // With no total in the header there is no count to compare with, so the cut can be
             // noticed only because the last frame is incomplete.
             B.resize(B.size() - 100);
             return B;
         },
         "Cannot decode file \"%\". the stream ends within a frame at 0:0"},
        {"FLAC of no total whose rate changes midway", "a.flac",
         [&](const std::string &) {
             Bytes A = sf::PipedFlac(Tone2, 2, 44100, 16);
             const Bytes B = sf::PipedFlac(sf::Tone(ToneHz, 22050, 2, 22050), 2, 22050, 16);
             // Only the second stream's frames are appended, without its marker and metadata. The
             // new rate therefore shows in the frame headers alone, right after the first stream's
             // 44100 samples, at 0:01.000.
             A.insert(A.end(), B.begin() + static_cast<std::ptrdiff_t>(FlacFramesStart(B)), B.end());
             return A;
         },
         "Cannot decode file \"%\". the sample rate changes from 44100 to 22050 Hz at 0:01.000 (sample "
         "44100)"},
        {"FLAC header only", "a.flac",
         [&](const std::string &S) {
             Bytes B = Flac(S);
             // Leaves the marker, the block header and 12 of STREAMINFO's 34 bytes.
             B.resize(20);
             return B;
         },
         "Cannot encode file \"%\". truncated FLAC header"},
        {"AIFF of 5 channels", "a.aiff",
         [&](const std::string &) { return sf::Aiff(sf::Tone(ToneHz, 44100, 5, 4410), 5, 44100, 16); },
         "Cannot encode file \"%\". 5 channels, for which AIFF gives no speaker order"},
        {"Ogg Vorbis cut in half", "a.ogg",
         [&](const std::string &S) {
             Bytes B = Vorbis(S);
             B.resize(B.size() / 2);
             return B;
         },
         "Cannot encode file \"%\". invalid or cut Ogg Vorbis stream"},
        {"Ogg Vorbis with a damaged page", "a.ogg",
         [&](const std::string &S) {
             Bytes B = Vorbis(S);
             // An Ogg page carries a checksum over its contents, so the changed bytes make the
             // page invalid though the file keeps its length.
             for (std::size_t i = B.size() / 2; i < B.size() / 2 + 16; ++i) B[i] ^= 0x5A;
             return B;
         },
         "Cannot encode file \"%\". invalid or cut Ogg Vorbis stream"},
        {"Ogg Vorbis headers cut", "a.ogg",
         [&](const std::string &S) {
             Bytes B = Vorbis(S);
             // The first page, with the identification header, takes 58 bytes: 27 of page header,
             // one of segment table and a 30-byte packet. The cut leaves two bytes of the next
             // page, so the other headers are gone.
             B.resize(60);
             return B;
         },
         "Cannot encode file \"%\". invalid or cut Ogg Vorbis stream"},
        {"Opus cut in half", "a.opus",
         [&](const std::string &S) {
             Bytes B = Opus(S);
             B.resize(B.size() / 2);
             return B;
         },
         "Cannot encode file \"%\". invalid or cut Opus stream"},
        {"an Ogg stream of another codec", "a.ogg",
         [&](const std::string &S) {
             Bytes B = Vorbis(S);
             // The first packet begins at byte 28, after the page header and its one-byte segment
             // table. The seven bytes replace "\x01vorbis", which is just as long, so the page
             // layout holds.
             std::copy_n(
                 "\x01"
                 "theora",
                 7, B.begin() + 28);
             return B;
         },
         "Cannot encode file \"%\". an Ogg stream of a codec other than Vorbis, Opus or FLAC"},
        {"WAVE whose data ends at half its stated size", "a.wav",
         [&](const std::string &) {
             // At four bytes per frame the header states 44100 frames while the data holds 22050,
             // so the audio runs out at half a second.
             return WaveFile(WaveLayout().DeclaredDataSize(44100 * 4), Bytes(22050 * 4, 1));
         },
         "Cannot decode file \"%\". the stream ends before its 44100 samples at 0:00.500 (sample 22050)"},
        {"AIFF cut within its SSND", "a.aiff",
         [&](const std::string &) {
             Bytes B = sf::Aiff(Tone2, 2, 44100, 16);
             // Takes off 11025 frames of four bytes, a quarter of a second, from the sound data at
             // the file's end: 44100 - 11025 = 33075.
             B.resize(B.size() - 11025 * 4);
             return B;
         },
         "Cannot decode file \"%\". the stream ends before its 44100 samples at 0:00.750 (sample 33075)"},
        {"Ogg Vorbis cut at the end of a page", "a.ogg",
         [&](const std::string &S) { return CutAtAPage(LongVorbis(S)); },
         "Cannot decode file \"%\". the stream is cut: it ends without its last page at 0:0"},
        {"Ogg Vorbis cut within its last page", "a.ogg",
         [&](const std::string &S) {
             Bytes B = LongVorbis(S);
             // The last page loses its tail and cannot be used, so the result must read the same
             // as a stream cut between pages.
             B.resize(B.size() - 100);
             return B;
         },
         "Cannot decode file \"%\". the stream is cut: it ends without its last page at 0:0"},
        {"Opus cut at the end of a page", "a.opus", [&](const std::string &S) { return CutAtAPage(Opus(S)); },
         "Cannot decode file \"%\". the stream is cut: it ends without its last page at 0:0"},
        {"a chain of Ogg Vorbis streams whose rate changes", "a.ogg",
         [&](const std::string &S) {
             return Made(S, [&](const std::string &F) {
                 sf::WriteVorbis(F, Tone2, 2, 44100);
                 // The second call adds to the file the first one wrote. Chained streams need
                 // serial numbers of their own, hence 99. The refusal is expected before any audio
                 // is encoded.
                 sf::WriteVorbis(F, sf::Tone(ToneHz, 22050, 2, 22050), 2, 22050, {},
                                 {.Serial = 99, .Append = true});
             });
         },
         "Cannot encode file \"%\". the sample rate changes from 44100 to 22050 Hz where chained stream 2 of "
         "2 "
         "begins"},
        {"a PNG image named .wav", "fake.wav",
         [&](const std::string &) {
             Bytes B = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
             // The filler only brings the file to 4000 bytes; the eight signature bytes identify
             // the image, whatever its name says.
             B.resize(4000, 0x40);
             return B;
         },
         "Cannot encode file \"%\". a PNG image, not audio"},
        {"an M4A file", "a.m4a",
         [&](const std::string &) {
             // An MP4 file opens with a box: a four-byte big-endian size, here 32, then the type
             // "ftyp" and the brand.
             Bytes B = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
             B.resize(4000, 0);
             return B;
         },
         "Cannot encode file \"%\". an MP4 file (M4A, AAC or ALAC audio, or video)"},
        {"MP3 cut in half", "a.mp2", [&](const std::string &) { return Cut(Mp3Tone); },
         "Cannot decode file \"%\". the stream ends before its 44100 samples at 0:00."},
        {"an ID3v2 tag with no MPEG audio after it", "a.mp2",
         [&](const std::string &) { return Joined(Id3v2Padding(), Bytes(4096, 0x11)); },
         "Cannot encode file \"%\". an ID3v2 tag with no MPEG audio after it"},
        {"WavPack cut in half", "a.wv", [&](const std::string &) { return Cut(WavPackTone); },
         "Cannot decode file \"%\". the stream ends before its 44100 samples at 0:00."},
        {"WavPack with a damaged block", "a.wv", [&](const std::string &) { return Damaged(WavPackTone); },
         "Cannot decode file \"%\". corrupt WavPack block (its checksum does not match) at 0:00."},
        {"WavPack header only", "a.wv",
         [&](const std::string &) { return Bytes(WavPackTone.begin(), WavPackTone.begin() + 20); },
         "Cannot encode file \"%\". invalid WavPack file: "},
        {"AIFF without SSND", "a.aiff",
         [&](const std::string &) {
             Bytes B = sf::Aiff(sf::Tone(ToneHz, 44100, 1, 100), 1, 44100, 16);
             // The FORM header takes 12 bytes and the COMM chunk 8 + 18 = 26, so the SSND
             // identifier is at byte 38. Renaming it while keeping its size turns it into an
             // unknown chunk that can be stepped over.
             std::copy_n("XXXX", 4, B.begin() + 12 + 26);
             return B;
         },
         "Cannot encode file \"%\". no SSND chunk"},
        {"AIFF-C of an unknown compression", "a.aifc",
         [&](const std::string &) { return sf::Aiff(sf::Tone(ToneHz, 44100, 1, 100), 1, 44100, 16, "ima4"); },
         "Cannot encode file \"%\". unsupported AIFF-C compression 'ima4'"},
        {"AIFF at 4 kHz", "a.aiff",
         [&](const std::string &) { return sf::Aiff(sf::Tone(100, 4000, 1, 100), 1, 4000, 16); },
         "Cannot encode file \"%\". unsupported sample rate: 4000 Hz"},
        {"AIFF cut in its COMM", "a.aiff",
         [&](const std::string &) {
             Bytes B = sf::Aiff(sf::Tone(ToneHz, 44100, 1, 100), 1, 44100, 16);
             // Leaves the 12-byte FORM header, COMM's 8-byte chunk header and 4 of its 18 bytes.
             // The expected text names no reason, so any refusal before the audio passes.
             B.resize(24);
             return B;
         },
         "Cannot encode file \"%\". "},
    };
    for (const BrokenCase &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string In = Input(C.Name, C.Make(Dir / "scratch"));
        SetFiles({In});
        // Names repeat between rows, and a case that broke during the audio may have left a
        // partial output. Without this, the existence check below could fail on an earlier row's
        // file.
        std::filesystem::remove(Output(0));
        std::string Want = C.Message;
        Want.replace(Want.find('%'), 1, In);
        try {
            Coder->Process();
            // A nonfatal failure, so the remaining rows still run.
            ADD_FAILURE() << "not refused";
        } catch (const ELameError &E) {
            // Compares just the expected prefix but prints the whole message on a mismatch.
            EXPECT_EQ(std::string(E.what()).substr(0, Want.size()), Want) << E.what();
        }
        // The component leaves what it wrote of an output that broke during the audio; the
        // converter removes it. A refusal before the audio leaves none at all.
        if (std::string(C.Message).starts_with("Cannot encode")) {
            EXPECT_FALSE(std::filesystem::exists(Output(0)));
        }
    }
}

}  // namespace
