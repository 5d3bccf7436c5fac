// The window over the stand-in encoder library: quick, and every call to it is recorded.
#pragma once

#include "FakeLame.h"
#include "WindowFixture.h"

class FakeWindowTest : public WindowTest {
protected:
    void SetUp() override {
        ResetFake();
        WindowTest::SetUp();
    }
    // With the stand-in's chunk of 8 stereo frames a WAVE file runs 32 bytes per chunk.
    static constexpr std::uint32_t ChunkBytes = 32;
};
