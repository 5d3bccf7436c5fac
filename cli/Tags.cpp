#include "Tags.h"

#include <sys/stat.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

struct Field {
    const char *Frame, *Info;
    std::optional<std::string> TagOptions::*Option;
};
constexpr std::array<Field, 7> FieldTable = {{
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
    for (const Field &F : FieldTable) {
        std::optional<std::string> Value = Options.*F.Option;
        if (const auto It = Info.find(F.Info); !Value && Options.FromWave && It != Info.end())
            Value = It->second;
        if (Value && !Value->empty()) Tags.Frames.emplace_back(F.Frame, *Value);
    }
    return Tags;
}

namespace {

// What the audio looked like before the tag went in, to find it unchanged after: a save that
// runs out of room can report success and leave the file short or shifted.
struct AudioProbe {
    std::int64_t Size = 0;
    std::string Head, Tail;
};

std::int64_t FileSize(const std::string &Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 ? Info.st_size : -1;
}

std::string BytesAt(const std::string &Path, std::int64_t Offset, std::size_t Count) {
    std::ifstream In(Path, std::ios::binary);
    std::string Bytes(Count, '\0');
    In.seekg(Offset);
    In.read(Bytes.data(), static_cast<std::streamsize>(Count));
    Bytes.resize(static_cast<std::size_t>(In.gcount()));
    return Bytes;
}

constexpr std::size_t ProbeBytes = 4096;

AudioProbe Probe(const std::string &Path) {
    AudioProbe P;
    P.Size = FileSize(Path);
    const std::size_t Count = static_cast<std::size_t>(std::min<std::int64_t>(P.Size, ProbeBytes));
    P.Head = BytesAt(Path, 0, Count);
    P.Tail = BytesAt(Path, P.Size - static_cast<std::int64_t>(Count), Count);
    return P;
}

TagLib::String FrameText(const TagLib::ID3v2::Tag &Tag, const std::string &Id) {
    const auto &Frames = Tag.frameListMap()[TagLib::ByteVector(Id.c_str(), 4)];
    return Frames.isEmpty() ? TagLib::String() : Frames.front()->toString();
}

// The tag read back from the file, every field in it and the audio where it was.
bool ReadsBack(const std::string &Mp3File, const TagFields &Fields, const AudioProbe &Before) {
    TagLib::MPEG::File File(Mp3File.c_str(), false);
    if (!File.isValid() || !File.hasID3v2Tag() || Fields.Id3v1 != File.hasID3v1Tag()) return false;
    const TagLib::ID3v2::Tag &Tag = *File.ID3v2Tag();
    for (const auto &[Id, Value] : Fields.Frames)
        if (FrameText(Tag, Id) != Text(Value)) return false;
    const auto TagSize = static_cast<std::int64_t>(Tag.header()->completeTagSize());
    const std::int64_t Id3v1Size = Fields.Id3v1 ? 128 : 0;
    if (FileSize(Mp3File) != TagSize + Before.Size + Id3v1Size) return false;
    const std::int64_t AudioEnd = TagSize + Before.Size;
    return BytesAt(Mp3File, TagSize, Before.Head.size()) == Before.Head &&
           BytesAt(Mp3File, AudioEnd - static_cast<std::int64_t>(Before.Tail.size()), Before.Tail.size()) ==
               Before.Tail;
}

}  // namespace

void WriteTags(const std::string &Mp3File, const TagFields &Fields, const std::string &Shown) {
    if (Fields.Empty()) return;
    const AudioProbe Before = Probe(Mp3File);
    const std::string Failed = "cannot write the tag of " + Shown;
    errno = 0;
    {
        TagLib::MPEG::File File(Mp3File.c_str(), false);
        if (!File.isOpen()) throw std::runtime_error(Failed + ": " + std::strerror(errno ? errno : EIO));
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
        if (!File.save(Which, TagLib::File::StripOthers, TagLib::ID3v2::v4, TagLib::File::Duplicate))
            throw std::runtime_error(Failed + (errno ? ": " + std::string(std::strerror(errno)) : ""));
    }
    // TagLib's word alone is not enough: a full disk can leave it saying yes.
    const int Error = errno;
    if (!ReadsBack(Mp3File, Fields, Before))
        throw std::runtime_error(Failed + ": " +
                                 (Error ? std::strerror(Error) : "it did not read back as written"));
}
