// The PICTURE metadata blocks of an Ogg FLAC stream, read with libFLAC (TagLib reads only the
// Vorbis comment block of an Ogg FLAC stream).
#pragma once

#include <string>
#include <vector>

#include "SourceTags.h"

// Every picture of the stream's header blocks, in their order; none when the file cannot be
// read as Ogg FLAC.
std::vector<TTagPicture> OggFlacPictures(const std::string &FileName);
