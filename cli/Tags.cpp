/*
 * Puts an output's tag fields together in layers: the source's own when wanted, then the free
 * NAME=VALUE pairs, then the named options. Empty values are dropped only after these layers are
 * in, and a picture from the command line is set last. Writing the result into the MP3 is a
 * separate step for the caller.
 */
#include "Tags.h"

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace {

struct Field {
    const char *Frame;
    // A pointer to member, so that one loop over the table can read each option from whichever
    // TagOptions it is given.
    std::optional<std::string> TagOptions::*Option;
};
constexpr std::array<Field, 7> kOptionFrames = {{
    {"TIT2", &TagOptions::Title},
    {"TPE1", &TagOptions::Artist},
    {"TALB", &TagOptions::Album},
    {"TDRC", &TagOptions::Year},
    {"TRCK", &TagOptions::Track},
    {"TCON", &TagOptions::Genre},
    {"COMM", &TagOptions::Comment},
}};

// JPEG and PNG, told by their first bytes.
std::string ImageType(const std::vector<std::uint8_t> &B) {
    // The size is tested first, so an empty or short file is never indexed past its end; its empty
    // type becomes ReadPicture's error.
    if (B.size() >= 3 && B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF) return "image/jpeg";
    if (B.size() >= 8 && B[0] == 0x89 && B[1] == 'P' && B[2] == 'N' && B[3] == 'G') return "image/png";
    return "";
}

TTagPicture ReadPicture(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("--picture: cannot read " + Path);
    std::vector<std::uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::string Mime = ImageType(Data);
    if (Mime.empty()) throw std::runtime_error("--picture: " + Path + " is neither a JPEG nor a PNG image");
    return {Mime, std::move(Data)};
}

}  // namespace

TagFields MergedTags(const TagOptions &Options, const TTagFields &Source) {
    TagFields Tags = Options.FromWave ? Source : TTagFields{};
    Tags.Id3v1 = Options.Id3v1;
    for (const auto &[Name, Value] : Options.Free) {
        if (const std::string Frame = FrameForComment(Name); !Frame.empty())
            Tags.SetFrame(Frame, Value);
        else
            Tags.SetUserText(Name, Value);
    }
    // An option that was not given holds no value and leaves the frame alone. One given as empty
    // is stored as empty, which the erasure below then removes.
    for (const Field &F : kOptionFrames)
        if (const auto &Value = Options.*F.Option) Tags.SetFrame(F.Frame, *Value);
    // An empty value given on the command line leaves the field out.
    std::erase_if(Tags.Frames, [](const auto &F) { return F.second.empty(); });
    std::erase_if(Tags.UserText, [](const auto &F) { return F.second.empty(); });
    if (!Options.Picture.empty()) Tags.Cover = ReadPicture(Options.Picture);
    return Tags;
}

void WriteTags(const std::string &Mp3File, const TagFields &Fields, const std::string &Shown,
               const std::function<void(const std::string &)> &Warn) {
    WriteId3Tag(Mp3File, Fields, Shown, Warn);
}
