// --replaygain album: the files of one source folder converted in a run form an album. Each
// file is written with its track values; when the last file of an album has ended, the
// album's values (its blocks gated together, its highest peak) are added to every output of
// it, each rewritten whole under a temporary name and renamed into place. An album with a
// file that was not converted (refused before the run began too: its output exists, it is cut
// short...) gets no album values: they would describe another album.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FileJob.h"
#include "Plan.h"

// The album of a source: its folder.
std::string AlbumOf(const std::string &Source);

// REPLAYGAIN_ALBUM_GAIN and _PEAK into the ID3v2 tag of an MP3 file, the rest of the file as
// it was. Raises std::runtime_error naming the file when it cannot be rewritten.
void AddAlbumValues(const std::string &Mp3File, const std::string &Gain, const std::string &Peak);

struct AlbumFile {
    std::size_t Index;
    FileResult Result;
    bool TagFailed = false;  // its album values could not be written: Result says why
};

class AlbumGains {
public:
    // Refused: the files the plan refused, which their albums lack.
    AlbumGains(const std::vector<Job> &Jobs, const std::vector<Refusal> &Refused);

    // File Index ended as R. Gives the files whose album is complete with it, each with its
    // result (Failed when its album values could not be written); empty while the album is not.
    // Warn hears of albums left without their values, Detail (with -v) of each album's figures.
    std::vector<AlbumFile> Ended(std::size_t Index, const FileResult &R,
                                 const std::function<void(const std::string &)> &Warn,
                                 const std::function<void(const std::string &)> &Detail = {});
    // The files of albums that never completed (a stopped run): their results as they ended.
    std::vector<AlbumFile> Unfinished();

private:
    const std::vector<Job> &FJobs;
    std::map<std::string, std::vector<std::size_t>> FAlbums;   // the jobs of each album
    std::map<std::size_t, FileResult> FEnded;                  // of albums not yet complete
    std::map<std::string, std::vector<std::string>> FRefused;  // of each album, as labelled
};
