// 16-bit PCM WAVE output, for listening to an item or grading it with another PEAQ driver.
#pragma once

#include <string>

#include "signals.h"

namespace perceptual {

void WriteWave(const std::string &path, const stream_test::Pcm &pcm);

}  // namespace perceptual
