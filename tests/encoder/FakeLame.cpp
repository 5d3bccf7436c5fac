/*
 * Answers the encoder library's C functions from one global object and records each call there, so
 * that a test can steer a run and afterwards check what was asked. The call is recorded before the
 * answer is chosen, which means refused calls are counted too. Chunks are numbered across all
 * streams until ResetFake, so a test of several files has to count on from the first file's
 * chunks.
 */
#include "FakeLame.h"

#include <algorithm>
#include <cstring>

namespace {
FakeLame TheFake;

FakeLameCall Called(const char *Name, std::uint32_t Handle = 0, bool OutputGiven = false) {
    FakeLameCall Call;
    Call.Name = Name;
    Call.Handle = Handle;
    Call.OutputGiven = OutputGiven;
    return Call;
}
}  // namespace

FakeLame &Fake() { return TheFake; }
// Replaces the content but not the object: a reference from Fake() stays valid, while one into
// Calls or Configs does not.
void ResetFake() { TheFake = FakeLame{}; }

std::vector<std::string> FakeLame::Names() const {
    std::vector<std::string> Result;
    for (const auto &C : Calls) Result.push_back(C.Name);
    return Result;
}

int FakeLame::Count(const std::string &Name) const {
    return static_cast<int>(std::count_if(Calls.begin(), Calls.end(), [&](const auto &C) { return C.Name == Name; }));
}

extern "C" {

void beVersion(BE_VERSION *version) {
    TheFake.Calls.push_back(Called("beVersion"));
    *version = TheFake.Version;
}

uint32_t beInitStream(BE_CONFIG *config, uint32_t *chunkSamples, uint32_t *outBufferSize, uint32_t *streamHandle) {
    TheFake.Calls.push_back(Called("beInitStream"));
    TheFake.Configs.push_back(*config);
    // A refusal leaves the three output parameters unwritten, though the configuration has already
    // been recorded.
    if (TheFake.InitResult != BE_ERR_SUCCESSFUL) return TheFake.InitResult;
    *chunkSamples = TheFake.ChunkSamples;
    *outBufferSize = TheFake.OutBufferSize;
    *streamHandle = TheFake.Handle;
    return BE_ERR_SUCCESSFUL;
}

uint32_t beEncodeChunk(uint32_t streamHandle, uint32_t sampleCount, const int16_t *samples, uint8_t *output,
                       uint32_t *encodedBytes) {
    FakeLameCall Call = Called("beEncodeChunk", streamHandle, output != nullptr);
    Call.SampleCount = sampleCount;
    // A call without samples never reads the pointer, and long runs can turn the copying off to
    // save memory.
    if (sampleCount > 0 && TheFake.KeepSamples) Call.Samples.assign(samples, samples + sampleCount);
    TheFake.Calls.push_back(std::move(Call));
    // Counted even if the chunk is then refused, so FailEncodeAt hits exactly one chunk of a run.
    const int Chunk = TheFake.Chunks++;
    // Runs after the call was recorded and before the failure check, so the hook sees this call in
    // the record.
    if (TheFake.OnEncode) TheFake.OnEncode();
    if (Chunk == TheFake.FailEncodeAt) return TheFake.EncodeResult;
    *encodedBytes = TheFake.BytesPerChunk;
    // Marks the bytes with the chunk's number: by default the third chunk gives 3, 3, 3. That
    // makes lost or reordered output visible.
    if (output != nullptr) std::memset(output, Chunk + 1, TheFake.BytesPerChunk);
    return BE_ERR_SUCCESSFUL;
}

uint32_t beDeinitStream(uint32_t streamHandle, uint8_t *output, uint32_t *flushBytes) {
    TheFake.Calls.push_back(Called("beDeinitStream", streamHandle, output != nullptr));
    *flushBytes = TheFake.FlushBytes;
    if (output != nullptr) std::memset(output, 'F', TheFake.FlushBytes);
    return BE_ERR_SUCCESSFUL;
}

uint32_t beCloseStream(uint32_t streamHandle) {
    TheFake.Calls.push_back(Called("beCloseStream", streamHandle));
    return BE_ERR_SUCCESSFUL;
}

uint32_t beInfoTagFrame(uint32_t streamHandle, uint8_t *frame, uint32_t capacity, uint32_t *frameBytes) {
    TheFake.Calls.push_back(Called("beInfoTagFrame", streamHandle, frame != nullptr));
    if (TheFake.InfoTagResult != BE_ERR_SUCCESSFUL) return TheFake.InfoTagResult;
    // The size is checked before anything is written, so a frame buffer that is too small stays
    // untouched.
    if (capacity < TheFake.InfoTagBytes) return BE_ERR_INVALID_ARGUMENT;
    *frameBytes = TheFake.InfoTagBytes;
    std::memset(frame, 'T', TheFake.InfoTagBytes);
    return BE_ERR_SUCCESSFUL;
}

}  // extern "C"
