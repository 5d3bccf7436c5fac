// The encoder library's entry points driven by the input: configurations, call orders, chunk
// sizes and sample values, several streams at once, handles that name no stream. No call may
// report more than OutBufferSize bytes, a call with its arguments in order must succeed, and
// every stream that was flushed is decoded by libmpg123 and libmad, which must find no fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "Lame_dll.h"
#include "decode.h"
#include "mad_decode.h"

namespace {

constexpr std::size_t MaxStreams = 3;
// Steps per input, whichever stream they go to.
constexpr std::size_t MaxCalls = 48;
constexpr std::uint32_t MaxValuesPerInput = 3 * 32768;  // keeps one input within milliseconds

// What the test knows of one open stream: the configuration it asked for, the limits the library
// gave and the bytes returned so far, which Judge decodes.
struct TStream {
    BE_CONFIG Config{};
    // ChunkSamples counts values of all channels together, as the Count given to beEncodeChunk
    // does.
    std::uint32_t Handle = 0, ChunkSamples = 0, OutBufferSize = 0;
    std::vector<std::uint8_t> Mp3;
    std::uint64_t Values = 0;  // sample values passed, all channels
    // Set by Deinit. From then on beEncodeChunk must refuse the stream, and Close has it judged.
    bool Flushed = false;
};

std::string Describe(const BE_CONFIG &C) {
    return "rate " + std::to_string(C.dwSampleRate) + " resample " + std::to_string(C.dwReSampleRate) +
           " mode " + std::to_string(C.nMode) + " kbps " + std::to_string(C.dwBitrate) + "-" +
           std::to_string(C.dwMaxBitrate) + " quality " + std::to_string(C.nQuality) + " vbr " +
           std::to_string(C.bEnableVBR) + "/" + std::to_string(C.nVBRQuality) + " tag " +
           std::to_string(C.bWriteVBRHeader) + " crc " + std::to_string(C.bCRC);
}

// The abort makes the fuzzer stop and keep the input; the printed configuration shows which stream
// failed.
[[noreturn]] void Fail(const std::string &What, const BE_CONFIG &C) {
    std::fprintf(stderr, "encoder entry points: %s\n  config: %s\n", What.c_str(), Describe(C).c_str());
    std::abort();
}

// Mostly one of the usual values, sometimes any value at all.
template <typename T>
T Pick(FuzzedDataProvider &In, std::initializer_list<T> Usual) {
    // Choices 0 to 239 index the list by remainder: with the 13 sample rates, 20 gives 20 % 13 =
    // 7, which is 12000. The other 16 of 256 take any value of the type. An input that has run out
    // yields 0 and so the first entry, which should therefore be an ordinary one.
    const auto Choice = In.ConsumeIntegral<std::uint8_t>();
    if (Choice >= 240) return In.ConsumeIntegral<T>();
    return Usual.begin()[Choice % Usual.size()];
}

// The fields are picked independently, so combinations the library refuses do occur; Open simply
// drops those.
BE_CONFIG MakeConfig(FuzzedDataProvider &In) {
    BE_CONFIG C{};
    C.dwConfig = Pick<std::uint32_t>(In, {BE_CONFIG_LAME});
    C.dwStructVersion = Pick<std::uint32_t>(In, {1});
    C.dwStructSize = Pick<std::uint32_t>(In, {sizeof(BE_CONFIG), 76});
    C.dwSampleRate = Pick<std::uint32_t>(
        In, {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000, 96000, 88200, 192000, 7999});
    // Zero is listed three times in nine, so about a third of the usual picks ask for no separate
    // output rate.
    C.dwReSampleRate = Pick<std::uint32_t>(In, {0, 0, 0, 44100, 48000, 32000, 22050, 16000, 8000});
    C.nMode = Pick<std::int32_t>(In, {0, 1, 2, 3});
    C.dwBitrate = Pick<std::uint32_t>(In, {128, 192, 320, 8, 32, 64, 96, 160, 0, 1000});
    C.dwMaxBitrate = Pick<std::uint32_t>(In, {320, 160, 256, 8, 0});
    C.nQuality = Pick<std::int32_t>(In, {0, 1, 2, 3});
    C.dwMpegVersion = Pick<std::uint32_t>(In, {1, 0});
    C.bPrivate = Pick<std::int32_t>(In, {0, -1});
    C.bCRC = Pick<std::int32_t>(In, {0, -1});
    C.bCopyright = Pick<std::int32_t>(In, {0, -1});
    C.bOriginal = Pick<std::int32_t>(In, {0, -1});
    C.bWriteVBRHeader = Pick<std::int32_t>(In, {0, -1});
    C.bEnableVBR = Pick<std::int32_t>(In, {0, -1});
    C.nVBRQuality = Pick<std::int32_t>(In, {0, 4, 9});
    // Only 6 of 256 choices touch a reserved byte, so most configurations get past any check of
    // them.
    if (In.ConsumeIntegral<std::uint8_t>() >= 250) C.btReserved[In.ConsumeIntegralInRange(0, 254)] = 0xFF;
    return C;
}

// Returns exactly Count values, which start as zeros; a case that fills nothing leaves silence.
std::vector<std::int16_t> Samples(FuzzedDataProvider &In, std::uint32_t Count) {
    std::vector<std::int16_t> V(Count);
    switch (In.ConsumeIntegralInRange(0, 5)) {
        case 0:  // silence
            break;
        case 1:  // the loudest square there is
            // Values 0 to 36 are 32767, 37 to 73 are -32768, and so on. The count runs over
            // interleaved values, so in stereo the two channels do not switch together.
            for (std::uint32_t I = 0; I < Count; ++I) V[I] = (I / 37) % 2 ? INT16_MIN : INT16_MAX;
            break;
        case 2: {  // noise over the whole range
            // The low bit keeps State from being zero, a value the shifts and XORs below would
            // never leave.
            std::uint32_t State = In.ConsumeIntegral<std::uint32_t>() | 1;
            for (auto &S : V) {
                State ^= State << 13, State ^= State >> 17, State ^= State << 5;
                S = static_cast<std::int16_t>(State);
            }
            break;
        }
        case 3: {  // a tone
            // The phase moves 0.001 to 2 radians per value, and Level is at most 32767, so the
            // product fits 16 bits.
            const double Step = In.ConsumeIntegralInRange(1, 2000) * 1e-3;
            const double Level = In.ConsumeIntegralInRange(1, 32767);
            for (std::uint32_t I = 0; I < Count; ++I)
                V[I] = static_cast<std::int16_t>(Level * std::sin(I * Step));
            break;
        }
        case 4:  // a constant
            std::fill(V.begin(), V.end(), In.ConsumeIntegral<std::int16_t>());
            break;
        default: {  // the input's own bytes, repeated
            const auto Bytes = In.ConsumeBytes<std::uint8_t>(1024);
            // An odd last byte is dropped. With fewer than two bytes Pairs is 0, which ends the
            // loop before I % Pairs could divide by zero.
            const std::size_t Pairs = Bytes.size() / 2;
            for (std::uint32_t I = 0; Pairs && I < Count; ++I) {
                const std::size_t At = 2 * (I % Pairs);
                // Low byte first: 0x34 0x12 becomes 0x1234.
                V[I] = static_cast<std::int16_t>(Bytes[At] | (Bytes[At + 1] << 8));
            }
        }
    }
    return V;
}

// A resample rate of zero means that the output keeps the input's rate.
int OutputRate(const BE_CONFIG &C) {
    return static_cast<int>(C.dwReSampleRate != 0 ? C.dwReSampleRate : C.dwSampleRate);
}

// The stream as the component leaves it (the Info frame written over the first frame), then
// both decoders over it.
void Judge(TStream &S) {
    std::vector<std::uint8_t> Tag(S.OutBufferSize + 2881);
    std::uint32_t TagBytes = 0;
    // Needs the handle still open, so Close calls Judge before beCloseStream.
    if (beInfoTagFrame(S.Handle, Tag.data(), static_cast<std::uint32_t>(Tag.size()), &TagBytes) != 0)
        Fail("beInfoTagFrame failed after beDeinitStream", S.Config);
    // Has to come before the copy, which would otherwise write past the end of Mp3.
    if (TagBytes > S.Mp3.size()) Fail("the Info frame is longer than the stream", S.Config);
    std::copy_n(Tag.begin(), TagBytes, S.Mp3.begin());

    const auto Mad = stream_test::DecodeWithMad(S.Mp3);
    if (!Mad.Clean()) Fail("libmad finds faults:\n" + Mad.messages, S.Config);
    const auto Mpg123 = stream_test::Decode(S.Mp3);
    // libmpg123 looks for a second header to confirm the first and complains when there is none.
    const bool OneFrame = Mad.frames == 1 && Mpg123.messages.find("a one-frame stream") != std::string::npos;
    if (!Mpg123.Clean() && !OneFrame) Fail("libmpg123 finds faults:\n" + Mpg123.messages, S.Config);
    if (Mad.frames < Mpg123.frames) Fail("libmad decodes fewer frames than libmpg123", S.Config);
    // Every sample passed comes out, at the output rate.
    const int Channels = S.Config.nMode == 3 ? 1 : 2;
    // 88200 stereo values at 44100 Hz resampled to 22050 are 44100 samples per channel, so 22050
    // are expected.
    const double Expected =
        static_cast<double>(S.Values / Channels) * OutputRate(S.Config) / S.Config.dwSampleRate;
    // Only a shortfall of more than two samples fails; an encoder's delay and padding make the
    // decoded stream longer.
    if (static_cast<double>(Mad.Frames()) + 2 < Expected)
        Fail("decodes to " + std::to_string(Mad.Frames()) + " samples for " + std::to_string(Expected),
             S.Config);
}

// Runs the steps of one input over the streams it has open. Every choice is drawn from FIn, so the
// same input repeats the same calls.
class TSession {
public:
    explicit TSession(FuzzedDataProvider &In) : FIn(In) {}
    // Streams still open at the end are closed here, and the flushed ones are judged like any
    // other.
    ~TSession() {
        for (auto &S : FStreams) Close(S);
    }
    void Step();

private:
    void Open();
    void Encode(TStream &S);
    void Deinit(TStream &S);
    void Close(TStream &S);
    void Stranger();
    // The pointer leads into FStreams, so it holds only until a stream is added or erased. Null
    // when none is open.
    TStream *Choose() {
        if (FStreams.empty()) return nullptr;
        return &FStreams[FIn.ConsumeIntegralInRange<std::size_t>(0, FStreams.size() - 1)];
    }

    FuzzedDataProvider &FIn;
    std::vector<TStream> FStreams;
    // Values drawn for all streams together, including those of refused calls; it is never
    // lowered.
    std::uint32_t FValues = 0;
};

void TSession::Open() {
    TStream S;
    S.Config = MakeConfig(FIn);
    // The library gets a copy, so whatever it does to the structure, the checks go by what was
    // asked.
    BE_CONFIG Passed = S.Config;
    if (beInitStream(&Passed, &S.ChunkSamples, &S.OutBufferSize, &S.Handle) != 0) return;
    if (S.ChunkSamples == 0 || S.ChunkSamples > 32767 || S.OutBufferSize == 0)
        Fail("beInitStream gives chunk " + std::to_string(S.ChunkSamples) + ", buffer " +
                 std::to_string(S.OutBufferSize),
             S.Config);
    FStreams.push_back(std::move(S));
}

void TSession::Encode(TStream &S) {
    std::uint32_t Count = 0;
    switch (FIn.ConsumeIntegralInRange(0, 4)) {
        case 0:
            Count = S.ChunkSamples;
            break;
        case 1:
            Count = FIn.ConsumeIntegralInRange<std::uint32_t>(0, S.ChunkSamples);
            break;
        case 2:
            Count = FIn.ConsumeIntegralInRange<std::uint32_t>(0, 17);
            break;
        case 3:  // beyond what the stream asked for
            Count = S.ChunkSamples + FIn.ConsumeIntegralInRange<std::uint32_t>(1, 40000);
            break;
        default:
            Count = FIn.ConsumeIntegral<std::uint32_t>();
    }
    // Cuts Count to what is left of the shared budget: after 98000 of 98304 values, a request for
    // 1152 becomes 304. The inner min keeps the subtraction from wrapping, and a spent budget
    // leaves calls with zero values.
    Count = std::min(Count, MaxValuesPerInput - std::min(FValues, MaxValuesPerInput));
    FValues += Count;
    const bool Missing = FIn.ConsumeIntegral<std::uint8_t>() >= 250;  // a null pointer somewhere
    const std::vector<std::int16_t> Values = Samples(FIn, Count);
    std::vector<std::uint8_t> Out(S.OutBufferSize);
    std::uint32_t Bytes = 0;
    const std::uint32_t Result = beEncodeChunk(S.Handle, Count, Count && !Missing ? Values.data() : nullptr,
                                               Missing ? nullptr : Out.data(), &Bytes);
    if (Result != 0) {
        // A refusal is a fault only for a call in order: not flushed, no null pointer, no more
        // values than ChunkSamples. A larger chunk may be taken or refused.
        if (!S.Flushed && !Missing && Count <= S.ChunkSamples)
            Fail("beEncodeChunk refuses " + std::to_string(Count) + " values: " + std::to_string(Result),
                 S.Config);
        return;
    }
    if (S.Flushed) Fail("beEncodeChunk takes values after beDeinitStream", S.Config);
    if (Missing && Count) Fail("beEncodeChunk takes a null pointer", S.Config);
    // Checked before the insert below, which reads that many bytes from Out.
    if (Bytes > S.OutBufferSize) Fail("beEncodeChunk reports " + std::to_string(Bytes) + " bytes", S.Config);
    // Counts accepted values only, since Judge expects just those to come out.
    S.Values += Count;
    S.Mp3.insert(S.Mp3.end(), Out.begin(), Out.begin() + Bytes);
}

// Called once per stream, as Step checks Flushed first. The last bytes must be appended before
// Judge decodes the whole.
void TSession::Deinit(TStream &S) {
    std::vector<std::uint8_t> Out(S.OutBufferSize);
    std::uint32_t Bytes = 0;
    if (beDeinitStream(S.Handle, Out.data(), &Bytes) != 0) Fail("beDeinitStream failed", S.Config);
    if (Bytes > S.OutBufferSize) Fail("beDeinitStream reports " + std::to_string(Bytes) + " bytes", S.Config);
    S.Mp3.insert(S.Mp3.end(), Out.begin(), Out.begin() + Bytes);
    S.Flushed = true;
}

// Judges first, while the handle is valid, then closes twice: the second call must be refused. The
// caller has to drop S afterwards.
void TSession::Close(TStream &S) {
    if (S.Flushed) Judge(S);
    if (beCloseStream(S.Handle) != 0) Fail("beCloseStream failed", S.Config);
    if (beCloseStream(S.Handle) == 0) Fail("beCloseStream closes a stream twice", S.Config);
}

// Calls with a handle that names no open stream are refused.
void TSession::Stranger() {
    std::uint32_t Handle = FIn.ConsumeIntegral<std::uint32_t>();
    // A drawn handle that happens to belong to an open stream proves nothing, so the step ends.
    for (const auto &S : FStreams)
        if (S.Handle == Handle) return;
    std::uint8_t Out[8];
    std::uint32_t Bytes = 0;
    const std::int16_t Values[2] = {0, 0};
    if (beEncodeChunk(Handle, 2, Values, Out, &Bytes) == 0 || beDeinitStream(Handle, Out, &Bytes) == 0 ||
        beInfoTagFrame(Handle, Out, sizeof Out, &Bytes) == 0 || beCloseStream(Handle) == 0)
        Fail("a call with handle " + std::to_string(Handle) + " succeeds", BE_CONFIG{});
}

void TSession::Step() {
    TStream *S = Choose();
    // Cases 0 to 4 come up once in ten each; the other half of the steps encode, or open a stream
    // when there is none.
    switch (FIn.ConsumeIntegralInRange(0, 9)) {
        case 0:
            if (FStreams.size() < MaxStreams) Open();
            break;
        case 1:
            if (S && !S->Flushed) Deinit(*S);
            break;
        case 2:
            if (S) {
                Close(*S);
                // Erased only after Close, which still uses the stream; the pointer difference is
                // its index.
                FStreams.erase(FStreams.begin() + (S - FStreams.data()));
            }
            break;
        case 3:
            Stranger();
            break;
        case 4: {
            BE_VERSION Version;
            beVersion(&Version);
            break;
        }
        default:
            if (S)
                Encode(*S);
            else
                Open();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    FuzzedDataProvider In(Data, Size);
    TSession Session(In);
    // Session is declared after In and so destroyed first, which closes its streams while In still
    // exists.
    for (std::size_t Call = 0; Call < MaxCalls && In.remaining_bytes() > 0; ++Call) Session.Step();
    return 0;
}
