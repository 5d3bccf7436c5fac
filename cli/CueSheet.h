// CUE sheets of disc images: a .cue file beside a FLAC or WAVE image whose FILE line names it,
// else the FLAC file's CUESHEET comment or CUESHEET block. Each track is cut at its INDEX 01;
// the gap before a track (INDEX 00) stays at the end of the track before it, and the first
// track begins with the image, so that the tracks in order are the whole image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CueTrack {
    unsigned Number = 0, Total = 0;               // TRACK nn, and the sheet's count of tracks
    std::uint64_t First = 0, Frames = 0;          // sample frames of the image
    std::string Title, Performer;                 // the track's (its performer, else the disc's)
    std::string Album, AlbumArtist, Date, Genre;  // the disc's TITLE, PERFORMER, REM DATE, REM GENRE
};

struct CueSheet {
    std::string From;  // the .cue file, or what of the image holds the sheet
    std::vector<CueTrack> Tracks;
};

// A sheet's text as UTF-8: UTF-16 after its byte order mark converted, text that is valid
// UTF-8 (a byte order mark dropped) as it is, anything else read as Windows-1251.
std::string CueText(std::string_view Bytes);

// The tracks of a sheet's text for an image of Frames sample frames at Rate. Raises
// std::runtime_error naming From when the sheet cannot be read or its tracks do not lie in
// order within the image.
CueSheet ParseCueSheet(const std::string &Text, const std::string &From, std::uint32_t Rate,
                       std::uint64_t Frames);

// The sheet of an image (FLAC or WAVE, Rate and Frames as its reader gives them), or none.
// Raises as ParseCueSheet does for a sheet that names the image but cannot be used.
std::optional<CueSheet> FindCueSheet(const std::string &Image, const std::string &Kind, std::uint32_t Rate,
                                     std::uint64_t Frames);

// The .cue files in an image's folder, which FindCueSheet reads, in the order it tries them.
std::vector<std::string> CueSheetsBeside(const std::string &Image);

// A .cue file given as an input: the image its FILE lines name, in the sheet's folder (or, not
// there, a FLAC or WAVE file of that stem). Raises std::runtime_error when there is none, or
// when the sheet names several files.
bool IsCueSheetName(const std::string &Path);
std::string ImageOfSheet(const std::string &Sheet);
// That sheet's tracks for its image, as ParseCueSheet gives them.
CueSheet ReadCueSheet(const std::string &Sheet, std::uint32_t Rate, std::uint64_t Frames);

// "03 Title.mp3"; characters a file name cannot hold replaced, cut to fit a file system's
// name at a character boundary.
std::string TrackFileName(const CueTrack &T);
