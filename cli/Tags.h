// The ID3 tag of an output: the command line's fields over the source's own tags.
#pragma once

#include <functional>
#include <string>

#include "CueSheet.h"
#include "Options.h"
#include "SourceTags.h"

using TagFields = TTagFields;

// The command line's fields (--title..., -T NAME=VALUE, --picture) over Source's; Source's
// are left out with --no-wave-tags. Raises std::runtime_error when --picture cannot be read.
TagFields MergedTags(const TagOptions &Options, const TTagFields &Source);

// A track of a disc image: the sheet's fields (title, performer, album, track number/total...)
// over the image's own.
void TakeTrackFields(TTagFields &Tags, const CueTrack &T);

// An ID3v2.4 tag (and an ID3v1 copy when asked) into an MP3 file; nothing when there are no
// fields. Raises, naming Shown, when the file cannot be rewritten; Warn hears what the ID3v1
// copy leaves out.
void WriteTags(const std::string &Mp3File, const TagFields &Fields, const std::string &Shown,
               const std::function<void(const std::string &)> &Warn = {});
