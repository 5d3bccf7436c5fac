// The library's entry points. Every C++ failure stops here and becomes a code.
#include <cstring>
#include <exception>
#include <new>

#include "Lame_dll.h"
#include "config.h"
#include "handle_registry.h"

namespace {

using lame_enc::HandleRegistry;

// Runs an entry point's body and turns exceptions into codes; noexcept, because a C caller cannot
// take part in C++ unwinding. The bad_alloc handler has to come first, or the catch-all would hide
// it.
template <typename F>
std::uint32_t Guard(F &&f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return BE_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return BE_ERR_INTERNAL;
    }
}

}  // namespace

extern "C" {

// The caller's outputs are written only after the settings are accepted and the stream is built,
// so a refused record or a throwing constructor leaves all three as they were.
LAME_ENC_API uint32_t beInitStream(BE_CONFIG *config, uint32_t *chunkSamples, uint32_t *outBufferSize,
                                   uint32_t *streamHandle) {
    return Guard([&]() -> std::uint32_t {
        if (!config || !chunkSamples || !outBufferSize || !streamHandle) return BE_ERR_INVALID_ARGUMENT;
        lame_enc::EncoderSettings settings;
        int inputRate = 0;
        // Any nonzero code is passed straight on, which relies on BE_ERR_SUCCESSFUL being zero.
        if (const std::uint32_t r = lame_enc::ReadConfig(*config, settings, inputRate)) return r;
        auto stream = std::make_shared<lame_enc::ApiStream>(settings, inputRate);
        *chunkSamples = stream->ChunkSamples();
        *outBufferSize = stream->OutBufferSize();
        *streamHandle = HandleRegistry::Instance().Add(std::move(stream));
        return BE_ERR_SUCCESSFUL;
    });
}

LAME_ENC_API uint32_t beEncodeChunk(uint32_t streamHandle, uint32_t sampleCount, const int16_t *samples,
                                    uint8_t *output, uint32_t *encodedBytes) {
    return Guard([&]() -> std::uint32_t {
        // The shared pointer keeps the stream alive for the whole call, even if another thread
        // closes the handle meanwhile. The registry's lock is already released here, so a long
        // encode does not hold up calls on other streams.
        const auto stream = HandleRegistry::Instance().Find(streamHandle);
        if (!stream) return BE_ERR_INVALID_HANDLE;
        return stream->Encode(sampleCount, samples, output, encodedBytes);
    });
}

// The handle stays registered afterwards: beInfoTagFrame can still find the stream, and
// beCloseStream is still needed to drop it.
LAME_ENC_API uint32_t beDeinitStream(uint32_t streamHandle, uint8_t *output, uint32_t *flushBytes) {
    return Guard([&]() -> std::uint32_t {
        const auto stream = HandleRegistry::Instance().Find(streamHandle);
        if (!stream) return BE_ERR_INVALID_HANDLE;
        return stream->Deinit(output, flushBytes);
    });
}

// Takes no output buffer and does not call Deinit, so bytes still queued are not handed out.
// Closing the same handle twice in a row gives BE_ERR_INVALID_HANDLE the second time.
LAME_ENC_API uint32_t beCloseStream(uint32_t streamHandle) {
    return Guard([&]() -> std::uint32_t {
        return HandleRegistry::Instance().Remove(streamHandle) ? BE_ERR_SUCCESSFUL : BE_ERR_INVALID_HANDLE;
    });
}

// Needs no Guard, as nothing here throws; the memset zeroes the fields that are not set below.
LAME_ENC_API void beVersion(BE_VERSION *version) {
    if (!version) return;
    std::memset(version, 0, sizeof *version);
    version->byDLLMajorVersion = 1;
    version->byDLLMinorVersion = 0;
    version->byMajorVersion = 1;
    version->byMinorVersion = 0;
}

LAME_ENC_API uint32_t beInfoTagFrame(uint32_t streamHandle, uint8_t *frame, uint32_t capacity,
                                     uint32_t *frameBytes) {
    return Guard([&]() -> std::uint32_t {
        const auto stream = HandleRegistry::Instance().Find(streamHandle);
        if (!stream) return BE_ERR_INVALID_HANDLE;
        return stream->InfoTag(frame, capacity, frameBytes);
    });
}

}  // extern "C"
