/*
 * Holds back the results of converted files until every job from the same source folder has ended,
 * then computes one loudness and peak for the folder and writes them into each output. The
 * constructor groups the jobs by folder up front, which is how Ended can tell that an album is
 * complete. AddAlbumValues does the tagging on a temporary copy and commits it only after reading
 * the gain back. Results of albums still waiting when a run stops are handed out by Unfinished.
 */
#include "AlbumGain.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "ExitStatus.h"
#include "TempFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *GainName = "REPLAYGAIN_ALBUM_GAIN", *PeakName = "REPLAYGAIN_ALBUM_PEAK";

TagLib::String Utf8(const std::string &S) { return TagLib::String(S, TagLib::String::UTF8); }

// The TXXX frame of that description, or null.
TagLib::ID3v2::UserTextIdentificationFrame *UserFrame(TagLib::ID3v2::Tag &Tag, const char *Name) {
    return TagLib::ID3v2::UserTextIdentificationFrame::find(&Tag, Utf8(Name));
}

}  // namespace

// The path is normalised as text only, without resolving symbolic links. Run in /music,
// "a/../b/1.wav" and "b/2.wav" both give "/music/b".
std::string AlbumOf(const std::string &Source) {
    std::error_code Error;
    const fs::path Absolute = fs::absolute(Source, Error).lexically_normal();
    return Absolute.parent_path().string();
}

void AddAlbumValues(const std::string &Mp3File, const std::string &Gain, const std::string &Peak) {
    const std::string Failed = "cannot write the album's ReplayGain values into " + Mp3File;
    // All edits go to this copy, so an exception before Commit leaves the tags and audio of
    // Mp3File as they were.
    TTempFile Copy(Mp3File);
    std::error_code Error;
    fs::copy_file(Mp3File, Copy.Path(), fs::copy_options::overwrite_existing, Error);
    if (Error) throw std::runtime_error(Failed + ": " + Error.message());
    // Cleared so that the messages below do not report an error left over from an earlier call.
    errno = 0;
    {
        TagLib::MPEG::File File(Copy.Path().c_str(), false);
        if (!File.isValid()) throw std::runtime_error(Failed + ": " + std::strerror(errno ? errno : EIO));
        // Passing true makes TagLib create the tag when the file has none, so the pointer can be
        // dereferenced.
        TagLib::ID3v2::Tag &Tag = *File.ID3v2Tag(true);
        // Existing frames of the same description are removed in a loop, since a file may carry
        // several, and a leftover one could be read in place of the new value.
        for (const auto &[Name, Value] : {std::pair{GainName, Gain}, std::pair{PeakName, Peak}}) {
            while (auto *Old = UserFrame(Tag, Name)) Tag.removeFrame(Old);
            auto Frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
            Frame->setDescription(Utf8(Name));
            Frame->setText(Utf8(Value));
            Tag.addFrame(Frame.release());  // the tag owns its frames
        }
        // Only the ID3v2 tag is rewritten; an ID3v1 copy at the end stays as it is.
        if (!File.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                       TagLib::File::DoNotDuplicate))
            throw std::runtime_error(Failed + (errno ? ": " + std::string(std::strerror(errno)) : ""));
    }
    {
        TagLib::MPEG::File File(Copy.Path().c_str(), false);
        auto *Written =
            File.isValid() && File.hasID3v2Tag() ? UserFrame(*File.ID3v2Tag(), GainName) : nullptr;
        // The first field of such a frame is its description and the second its text, so the value
        // is at index 1. The earlier block has closed its file by now, so this reads what was
        // really written. Only the gain is compared.
        if (!Written || Written->fieldList().size() < 2 || Written->fieldList()[1] != Utf8(Gain))
            throw std::runtime_error(Failed + ": it did not read back as written");
    }
    Copy.Commit(true);
}

// Jobs is kept by reference and must outlive this object. The indices stored per album are
// positions in it, the same numbers Ended takes.
AlbumGains::AlbumGains(const std::vector<Job> &Jobs, const std::vector<Refusal> &Refused) : FJobs(Jobs) {
    for (std::size_t i = 0; i < Jobs.size(); ++i) FAlbums[AlbumOf(Jobs[i].Source)].push_back(i);
    for (const Refusal &R : Refused)
        if (!R.Source.empty()) FRefused[AlbumOf(R.Source)].push_back(R.Label);
}

std::vector<AlbumFile> AlbumGains::Ended(std::size_t Index, const FileResult &R,
                                         const std::function<void(const std::string &)> &Warn,
                                         const std::function<void(const std::string &)> &Detail) {
    FEnded[Index] = R;
    const std::string Album = AlbumOf(FJobs[Index].Source);
    const std::vector<std::size_t> &Files = FAlbums.at(Album);
    // With jobs 0 and 2 in one folder, Ended(0) returns nothing and Ended(2) returns both.
    if (!std::all_of(Files.begin(), Files.end(), [&](std::size_t i) { return FEnded.count(i) > 0; }))
        return {};

    std::vector<AlbumFile> Done;
    // Results leave FEnded as they are handed out, so Unfinished cannot return them a second time.
    // They come in job order, not in the order they ended.
    for (std::size_t i : Files) Done.push_back({i, std::move(FEnded.at(i))}), FEnded.erase(i);
    std::vector<const BlockHistogram *> Blocks;
    double Peak = 0;
    std::vector<std::string> Lacking;
    for (const auto &[i, Result, TagFailed] : Done) {
        if (Result.Kind != FileResult::Done || !Result.Measured) {
            Lacking.push_back(FJobs[i].Label);
            continue;
        }
        // These pointers lead into Done, which must not grow or shrink until AlbumLoudness has
        // used them.
        Blocks.push_back(&Result.Measured->Blocks);
        Peak = std::max(Peak, Result.Measured->Peak);
    }
    if (const auto It = FRefused.find(Album); It != FRefused.end())
        Lacking.insert(Lacking.end(), It->second.begin(), It->second.end());
    std::string Missing;
    for (const std::string &Label : Lacking) Missing += (Missing.empty() ? "" : ", ") + Label;
    // The 0 only fills the place when a file is lacking; the test below then returns before it is
    // used. A loudness that is not finite means a silent album, for which no gain can be given.
    const double Lufs = Missing.empty() ? AlbumLoudness(Blocks) : 0;
    if (!Missing.empty() || !std::isfinite(Lufs)) {
        if (Warn)
            Warn(Missing.empty() ? "the album " + Album + " is silent; no album ReplayGain values written"
                                 : "no album ReplayGain values in " + Album + ": " + Missing +
                                       (Lacking.size() == 1 ? " was" : " were") + " not converted");
        return Done;
    }
    if (Detail) {
        char Figures[96];
        std::snprintf(Figures, sizeof Figures, ": %.2f LUFS, gain %s, true peak %s", Lufs,
                      GainText(Lufs).c_str(), PeakText(Peak).c_str());
        Detail("album " + Album + Figures);
    }
    for (auto &[i, Result, TagFailed] : Done) {
        if (FJobs[i].Output == "-") continue;
        // Caught for each file, so one that cannot be tagged is marked Failed while the rest of
        // the album still gets its values.
        try {
            AddAlbumValues(FJobs[i].Output, GainText(Lufs), PeakText(Peak));
        } catch (const std::exception &E) {
            Result.Kind = FileResult::Failed;
            Result.Message = E.what();
            Result.Temporary = IsTemporaryError(errno);  // a full disk or an I/O error may pass later
            TagFailed = true;
        }
    }
    return Done;
}

// Gives the results in job order without album values and empties the store, so a second call
// returns nothing.
std::vector<AlbumFile> AlbumGains::Unfinished() {
    std::vector<AlbumFile> Left;
    for (auto &[i, R] : FEnded) Left.push_back({i, std::move(R)});
    FEnded.clear();
    return Left;
}
