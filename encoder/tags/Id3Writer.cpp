// The ID3 tag of an output, through TagLib, read back to be sure it went in.
#include <sys/stat.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "SourceTags.h"

namespace {

// Text is kept as UTF-8 in std::string throughout, so the encoding is named here; without it
// TagLib would read the bytes as Latin-1.
TagLib::String Text(const std::string &S) { return TagLib::String(S, TagLib::String::UTF8); }

// Splits at ValueSeparator, so "A", NUL, "B" becomes two entries. Empty text gives one empty
// entry, not an empty list.
TagLib::StringList TextList(const std::string &S) {
    TagLib::StringList List;
    for (const std::string &Value : FieldValues(S)) List.append(Text(Value));
    return List;
}

// A field's values in one line, for the ID3v1 copy.
std::string OneLine(const std::string &S) {
    // The comma goes in only once Line holds something: "A", NUL, "B" gives "A, B", and a leading
    // empty value adds no comma.
    std::string Line;
    for (const std::string &Value : FieldValues(S)) Line += (Line.empty() ? "" : ", ") + Value;
    return Line;
}

bool IsText(const std::string &Id) { return Id[0] == 'T'; }
bool IsLink(const std::string &Id) { return Id[0] == 'W'; }

// The frame class has to fit the id, as comment, lyrics, link and text frames lay out their
// content differently. Ownership passes to the caller, which hands the frame on to the tag.
std::unique_ptr<TagLib::ID3v2::Frame> MakeFrame(const std::string &Id, const std::string &Value) {
    // Takes four bytes whatever the length of the id, so callers must pass a full four-character
    // frame id.
    const TagLib::ByteVector FrameId(Id.c_str(), 4);
    if (Id == "COMM") {
        auto Frame = std::make_unique<TagLib::ID3v2::CommentsFrame>(TagLib::String::UTF8);
        Frame->setText(Text(Value));
        return Frame;
    }
    if (Id == "USLT") {
        auto Frame = std::make_unique<TagLib::ID3v2::UnsynchronizedLyricsFrame>(TagLib::String::UTF8);
        Frame->setText(Text(Value));
        return Frame;
    }
    if (IsLink(Id)) {
        auto Frame = std::make_unique<TagLib::ID3v2::UrlLinkFrame>(FrameId);
        Frame->setUrl(Text(Value));
        return Frame;
    }
    auto Frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(FrameId, TagLib::String::UTF8);
    Frame->setText(TextList(Value));
    return Frame;
}

// Latin-1 is the first 256 code points: é (0xE9) fits, € (0x20AC) does not. The cast keeps a
// negative wchar_t from passing as a small one.
bool FitsLatin1(const TagLib::String &S) {
    for (const wchar_t C : S)
        if (static_cast<unsigned long>(C) > 0xFF) return false;
    return true;
}

// The fields an ID3v1 tag has, by the frame they come from.
struct TV1Field {
    const char *Frame, *Name;
    void (*Set)(TagLib::ID3v1::Tag &, const TagLib::String &);
};
const std::array<TV1Field, 7> V1Fields = {{
    {"TIT2", "title", [](TagLib::ID3v1::Tag &T, const TagLib::String &S) { T.setTitle(S); }},
    {"TPE1", "artist", [](TagLib::ID3v1::Tag &T, const TagLib::String &S) { T.setArtist(S); }},
    {"TALB", "album", [](TagLib::ID3v1::Tag &T, const TagLib::String &S) { T.setAlbum(S); }},
    {"TDRC", "year",
     [](TagLib::ID3v1::Tag &T, const TagLib::String &S) {
         // Only the first four characters count: "2024-03-05" gives 2024, and of several dates
         // joined by OneLine the first one is used.
         T.setYear(static_cast<unsigned>(S.substr(0, 4).toInt()));
     }},
    {"TRCK", "track",
     [](TagLib::ID3v1::Tag &T, const TagLib::String &S) {
         // ID3v1 has no place for a total, so "3/12" is split and gives 3.
         T.setTrack(static_cast<unsigned>(S.split("/").front().toInt()));
     }},
    {"TCON", "genre", [](TagLib::ID3v1::Tag &T, const TagLib::String &S) { T.setGenre(S); }},
    {"COMM", "comment", [](TagLib::ID3v1::Tag &T, const TagLib::String &S) { T.setComment(S); }},
}};

// What the audio looked like before the tag went in, to find it unchanged after: a save that
// runs out of room can report success and leave the file short or shifted.
struct TAudioProbe {
    // Length of the whole file before the save; ReadsBack counts all of it as audio.
    std::int64_t Size = 0;
    std::string Head, Tail;
};

// Gives -1 when stat fails and leaves the reason in errno, where WriteId3Tag picks it up for its
// message.
std::int64_t FileSize(const std::string &Path) {
    struct stat Info {};
    return ::stat(Path.c_str(), &Info) == 0 ? Info.st_size : -1;
}

// A file that cannot be opened, a bad offset or an early end gives fewer bytes than Count instead
// of an error, so the comparison in ReadsBack comes out unequal.
std::string BytesAt(const std::string &Path, std::int64_t Offset, std::size_t Count) {
    std::ifstream In(Path, std::ios::binary);
    std::string Bytes(Count, '\0');
    In.seekg(Offset);
    In.read(Bytes.data(), static_cast<std::streamsize>(Count));
    Bytes.resize(static_cast<std::size_t>(In.gcount()));
    return Bytes;
}

constexpr std::size_t ProbeBytes = 4096;

// Needs an existing file: a Size of -1 would become an enormous Count, so WriteId3Tag asks
// FileSize first. Of 10000 bytes, Head takes 0 to 4095 and Tail 5904 to 9999; a file shorter than
// ProbeBytes is held whole in both.
TAudioProbe Probe(const std::string &Path) {
    TAudioProbe P;
    P.Size = FileSize(Path);
    const std::size_t Count = static_cast<std::size_t>(std::min<std::int64_t>(P.Size, ProbeBytes));
    P.Head = BytesAt(Path, 0, Count);
    P.Tail = BytesAt(Path, P.Size - static_cast<std::int64_t>(Count), Count);
    return P;
}

// What the tag holds of a frame: a text frame's values, else the frame's one text.
bool HoldsFrame(const TagLib::ID3v2::Tag &Tag, const std::string &Id, const std::string &Value) {
    const auto &Frames = Tag.frameListMap()[TagLib::ByteVector(Id.c_str(), 4)];
    if (Frames.isEmpty()) return false;
    if (IsText(Id)) {
        // The cast gives null if TagLib read the frame as another class, and that counts as not
        // held.
        const auto *Frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(Frames.front());
        return Frame && Frame->fieldList() == TextList(Value);
    }
    if (IsLink(Id)) {
        const auto *Frame = dynamic_cast<const TagLib::ID3v2::UrlLinkFrame *>(Frames.front());
        return Frame && Frame->url() == Text(Value);
    }
    return Frames.front()->toString() == Text(Value);
}

// The tag read back from the file, every text field in it and the audio where it was.
bool ReadsBack(const std::string &Mp3File, const TTagFields &Fields, bool WithId3v1,
               const TAudioProbe &Before) {
    // Opened anew, so the tag is parsed from the file and not taken from the objects that were
    // saved.
    TagLib::MPEG::File File(Mp3File.c_str(), false);
    // An unexpected ID3v1 tag fails as well as a missing one, since the length below counts 128
    // bytes for it or none.
    if (!File.isValid() || !File.hasID3v2Tag() || WithId3v1 != File.hasID3v1Tag()) return false;
    const TagLib::ID3v2::Tag &Tag = *File.ID3v2Tag();
    for (const auto &[Id, Value] : Fields.Frames)
        if (!HoldsFrame(Tag, Id, Value)) return false;
    // Includes the tag's header and padding, so it is also the offset of the first audio byte.
    // With a 2048-byte tag, 500000 bytes of audio and an ID3v1 copy, the file must have 2048 +
    // 500000 + 128 = 502176 bytes.
    const auto TagSize = static_cast<std::int64_t>(Tag.header()->completeTagSize());
    const std::int64_t Id3v1Size = WithId3v1 ? 128 : 0;
    if (FileSize(Mp3File) != TagSize + Before.Size + Id3v1Size) return false;
    const std::int64_t AudioEnd = TagSize + Before.Size;
    // The right length does not rule out shifted audio, so both ends are compared where they must
    // now lie: in that example Head at 2048 and Tail at 502048 - 4096 = 497952.
    return BytesAt(Mp3File, TagSize, Before.Head.size()) == Before.Head &&
           BytesAt(Mp3File, AudioEnd - static_cast<std::int64_t>(Before.Tail.size()), Before.Tail.size()) ==
               Before.Tail;
}

}  // namespace

// Probes the audio, saves the tag in an inner scope, then checks the result. The scope closes
// TagLib's file before ReadsBack opens it again. A failed save or check throws and undoes nothing
// in the file.
void WriteId3Tag(const std::string &Mp3File, const TTagFields &Fields, const std::string &Shown,
                 const std::function<void(const std::string &)> &Warn) {
    if (Fields.Empty()) return;
    const std::string Failed = "cannot write the tag of " + Shown;
    // The file gone (its folder removed meanwhile) has nothing to probe.
    if (FileSize(Mp3File) < 0) throw std::runtime_error(Failed + ": " + std::strerror(errno));
    const TAudioProbe Before = Probe(Mp3File);
    bool WithId3v1 = false;
    // Cleared so that a value seen later does not stem from an older failure.
    errno = 0;
    {
        TagLib::MPEG::File File(Mp3File.c_str(), false);
        if (!File.isOpen()) throw std::runtime_error(Failed + ": " + std::strerror(errno ? errno : EIO));
        TagLib::ID3v2::Tag *Tag = File.ID3v2Tag(true);
        for (const auto &[Id, Value] : Fields.Frames)
            Tag->addFrame(MakeFrame(Id, Value).release());  // the tag owns its frames
        for (const auto &[Name, Value] : Fields.UserText) {
            auto Frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
            Frame->setDescription(Text(Name));
            Frame->setText(TextList(Value));
            Tag->addFrame(Frame.release());
        }
        if (Fields.Cover) {
            auto Frame = std::make_unique<TagLib::ID3v2::AttachedPictureFrame>();
            Frame->setTextEncoding(TagLib::String::UTF8);
            const int Type = Fields.Cover->Type;
            // ID3v2 picture types run from 0 to 20; a number outside, such as 25, becomes the
            // front cover instead of an invalid enum value.
            Frame->setType(Type >= 0 && Type <= 20
                               ? static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(Type)
                               : TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            Frame->setDescription(Text(Fields.Cover->Description));
            Frame->setMimeType(Text(Fields.Cover->Mime));
            Frame->setPicture(TagLib::ByteVector(reinterpret_cast<const char *>(Fields.Cover->Data.data()),
                                                 static_cast<unsigned>(Fields.Cover->Data.size())));
            Tag->addFrame(Frame.release());
        }
        if (Fields.Id3v1) {
            TagLib::ID3v1::Tag *V1 = File.ID3v1Tag(true);
            for (const TV1Field &F : V1Fields) {
                const std::string *Value = Fields.Frame(F.Frame);
                if (!Value) continue;
                // The values are joined before the Latin-1 test, so one value that does not fit
                // leaves the whole field out of the copy.
                const TagLib::String S = Text(OneLine(*Value));
                if (FitsLatin1(S)) {
                    F.Set(*V1, S);
                } else if (Warn) {
                    Warn(
                        std::string("--id3v1: the ") + F.Name +
                        " cannot be written in Latin-1; the ID3v1 copy leaves it out (the ID3v2 tag has it)");
                }
            }
        }
        // TagLib leaves out an ID3v1 tag with nothing in it.
        WithId3v1 = Fields.Id3v1 && !File.ID3v1Tag(true)->isEmpty();
        // StripOthers removes the tag kinds not named in Which. DoNotDuplicate keeps TagLib from
        // filling ID3v1 out of ID3v2, which would bring back the fields left out above.
        const int Which = TagLib::MPEG::File::ID3v2 | (Fields.Id3v1 ? TagLib::MPEG::File::ID3v1 : 0);
        if (!File.save(Which, TagLib::File::StripOthers, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate))
            throw std::runtime_error(Failed + (errno ? ": " + std::string(std::strerror(errno)) : ""));
    }
    // TagLib's word alone is not enough: a full disk can leave it saying yes.
    const int Error = errno;
    if (!ReadsBack(Mp3File, Fields, WithId3v1, Before))
        throw std::runtime_error(Failed + ": " +
                                 (Error ? std::strerror(Error) : "it did not read back as written"));
}
