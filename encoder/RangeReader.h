// A part of a source (a track of a disc image): another reader's samples from one frame on, for
// a number of frames, so that every reader can give one without knowing of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AudioReader.h"

// Raises ELameError "Cannot encode file ..." when the part does not lie within the source.
std::unique_ptr<TAudioReader> MakeRangeReader(std::unique_ptr<TAudioReader> Whole,
                                              const std::string &FileName, std::uint64_t FirstFrame,
                                              std::uint64_t Frames);
