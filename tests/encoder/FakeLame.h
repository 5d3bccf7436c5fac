// A stand-in for the encoder library, linked into the component's tests in place of the real
// one. It records every call and answers with whatever the test set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Lame_dll.h"

struct FakeLameCall {
    std::string Name;  // "beVersion", "beInitStream", "beEncodeChunk", "beDeinitStream", "beCloseStream", "beInfoTagFrame"
    std::uint32_t Handle = 0;
    std::uint32_t SampleCount = 0;        // beEncodeChunk
    std::vector<std::int16_t> Samples;    // beEncodeChunk
    bool OutputGiven = false;             // a non-null output buffer
};

struct FakeLame {
    // Answers.
    BE_VERSION Version{};
    std::uint32_t InitResult = BE_ERR_SUCCESSFUL;
    std::uint32_t ChunkSamples = 8;
    std::uint32_t OutBufferSize = 64;
    std::uint32_t Handle = 7;
    std::uint32_t EncodeResult = BE_ERR_SUCCESSFUL;
    int FailEncodeAt = -1;                 // 0-based chunk of the whole run that returns EncodeResult
    std::uint32_t BytesPerChunk = 3;       // bytes reported per chunk, each the chunk's number + 1
    std::uint32_t FlushBytes = 2;          // bytes reported by the flush, each 'F'
    std::uint32_t InfoTagBytes = 0;        // bytes of the final Xing frame, each 'T'
    std::uint32_t InfoTagResult = BE_ERR_SUCCESSFUL;
    std::function<void()> OnEncode;        // runs inside each beEncodeChunk
    bool KeepSamples = true;               // off for runs too long to hold every value

    // Record.
    std::vector<FakeLameCall> Calls;
    std::vector<BE_CONFIG> Configs;
    int Chunks = 0;

    std::vector<std::string> Names() const;
    int Count(const std::string &Name) const;
};

// The one fake of the test program; reset before each test.
FakeLame &Fake();
void ResetFake();
