#include "Tags.h"

#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct Field {
    const char *Frame, *Info;
    std::optional<std::string> TagOptions::*Option;
};
constexpr std::array<Field, 7> Fields = {{
    {"TIT2", "INAM", &TagOptions::Title},
    {"TPE1", "IART", &TagOptions::Artist},
    {"TALB", "IPRD", &TagOptions::Album},
    {"TDRC", "ICRD", &TagOptions::Year},
    {"TRCK", "ITRK", &TagOptions::Track},
    {"TCON", "IGNR", &TagOptions::Genre},
    {"COMM", "ICMT", &TagOptions::Comment},
}};

TagLib::String Text(const std::string &S) { return TagLib::String(S, TagLib::String::UTF8); }

}  // namespace

TagFields MergedTags(const TagOptions &Options, const std::map<std::string, std::string> &Info) {
    TagFields Tags;
    Tags.Id3v1 = Options.Id3v1;
    for (const Field &F : Fields) {
        std::optional<std::string> Value = Options.*F.Option;
        if (const auto It = Info.find(F.Info); !Value && Options.FromWave && It != Info.end())
            Value = It->second;
        if (Value && !Value->empty()) Tags.Frames.emplace_back(F.Frame, *Value);
    }
    return Tags;
}

void WriteTags(const std::string &Mp3File, const TagFields &Fields, const std::string &Shown) {
    if (Fields.Empty()) return;
    TagLib::MPEG::File File(Mp3File.c_str(), false);
    if (!File.isOpen()) throw std::runtime_error("cannot write the tag of " + Shown);
    TagLib::ID3v2::Tag *Tag = File.ID3v2Tag(true);
    for (const auto &[Id, Value] : Fields.Frames) {
        if (Id == "COMM") {
            auto Frame = std::make_unique<TagLib::ID3v2::CommentsFrame>(TagLib::String::UTF8);
            Frame->setText(Text(Value));
            Tag->addFrame(Frame.release());  // the tag owns its frames
            continue;
        }
        auto Frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(
            TagLib::ByteVector(Id.c_str(), 4), TagLib::String::UTF8);
        Frame->setText(Text(Value));
        Tag->addFrame(Frame.release());
    }
    const int Which = TagLib::MPEG::File::ID3v2 | (Fields.Id3v1 ? TagLib::MPEG::File::ID3v1 : 0);
    errno = 0;
    if (!File.save(Which, TagLib::File::StripOthers, TagLib::ID3v2::v4, TagLib::File::Duplicate))
        throw std::runtime_error("cannot write the tag of " + Shown +
                                 (errno ? ": " + std::string(std::strerror(errno)) : ""));
}
