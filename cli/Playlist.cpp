#include "Playlist.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "AudioReader.h"
#include "ReplaceFile.h"
#include "RunFileClash.h"

namespace fs = std::filesystem;

namespace {

fs::path Absolute(const std::string &Path) {
    std::error_code Error;
    return fs::absolute(Path, Error).lexically_normal();
}

// The path with every link in it resolved (as far as it exists).
fs::path Real(const fs::path &Path) {
    std::error_code Error;
    const fs::path Resolved = fs::weakly_canonical(Path, Error);
    return Error ? Path : Resolved;
}

// A frame's values on one line.
std::string FrameLine(const TagLib::ID3v2::Tag &Tag, const char *Id) {
    const auto &Frames = Tag.frameListMap()[Id];
    if (Frames.isEmpty()) return "";
    const auto *Text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(Frames.front());
    std::string Line;
    for (const TagLib::String &Value :
         Text ? Text->fieldList() : TagLib::StringList(Frames.front()->toString()))
        if (!Value.isEmpty()) Line += (Line.empty() ? "" : ", ") + Value.to8Bit(true);
    for (char &C : Line)
        if (C == '\n' || C == '\r') C = ' ';
    return Line;
}

// The whole seconds that play: the samples its Info frame leaves after the encoder's delay
// and padding, as the decoder gives them; -1 when it cannot be decoded.
long PlayedSeconds(const std::string &Mp3) {
    try {
        const TWaveFormat F = ReadAudioFile(Mp3);
        if (F.SampleRate && F.BlockAlign && F.LengthKnown)
            return std::lround(static_cast<double>(F.DataSize / F.BlockAlign) / F.SampleRate);
    } catch (const std::exception &) {
        // Too long to decode whole in one go: the frames' length below, a few ms more.
    }
    return -1;
}

// "#EXTINF:<seconds>,<artist> - <title>"; the file's stem stands for a missing title.
std::string ExtInf(const std::string &Mp3) {
    TagLib::MPEG::File File(Mp3.c_str(), true, TagLib::AudioProperties::Accurate);
    long Seconds = PlayedSeconds(Mp3);  // -1: the length is unknown
    std::string Artist, Title;
    if (Seconds < 0 && File.isValid() && File.audioProperties())
        Seconds = std::lround(File.audioProperties()->lengthInMilliseconds() / 1000.0);
    if (File.isValid() && File.hasID3v2Tag()) {
        Artist = FrameLine(*File.ID3v2Tag(), "TPE1");
        Title = FrameLine(*File.ID3v2Tag(), "TIT2");
    }
    if (Title.empty()) Title = fs::path(Mp3).stem().string();
    return "#EXTINF:" + std::to_string(Seconds) + "," + (Artist.empty() ? "" : Artist + " - ") + Title;
}

}  // namespace

TPlaylist MakePlaylist(const std::string &PlaylistPath, const std::vector<std::string> &Mp3Files) {
    TPlaylist List{"#EXTM3U\n", {}};
    // From the folders as they are, links resolved: a player resolves `..` from the playlist's
    // real folder, not from the name it was reached by.
    const fs::path Folder = Real(Absolute(PlaylistPath).parent_path());
    for (const std::string &Mp3 : Mp3Files) {
        std::string Relative = Real(Absolute(Mp3)).lexically_relative(Folder).string();
        if (Relative.find_first_of("\r\n") != std::string::npos) {
            List.Unlisted.push_back(Mp3);
            continue;
        }
        if (Relative.empty()) Relative = Absolute(Mp3).string();
        if (Relative.front() == '#') Relative = "./" + Relative;  // else a comment
        List.Text += ExtInf(Mp3) + "\n" + Relative + "\n";
    }
    return List;
}

void WritePlaylist(const std::string &PlaylistPath, const std::string &Text) {
    errno = 0;
    if (!ReplaceFileContent(PlaylistPath, Text))
        throw std::runtime_error("cannot write the playlist " + PlaylistPath + ": " +
                                 (errno ? std::strerror(errno) : "the file could not be replaced"));
}

std::string PlaylistRefusal(const std::string &PlaylistPath, const std::vector<std::string> &Files) {
    const fs::path Path = Absolute(PlaylistPath);
    std::error_code Error;
    if (fs::is_directory(Path, Error)) return "--playlist " + PlaylistPath + " is a folder";
    const fs::path Folder = Path.parent_path();
    if (::access(Folder.c_str(), W_OK | X_OK) != 0)
        return "--playlist " + PlaylistPath + ": its folder " + Folder.string() + ": " + std::strerror(errno);
    return RunFileClash("--playlist", PlaylistPath, Files);
}
