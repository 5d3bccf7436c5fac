#include "SourceTags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>

namespace {

struct TCommentFrame {
    const char *Name, *Frame;
};
// Vorbis comment names (and TagLib's property names of ID3v2 frames) to ID3v2 frames.
constexpr std::array<TCommentFrame, 12> CommentFrames = {{
    {"TITLE", "TIT2"},
    {"ARTIST", "TPE1"},
    {"ALBUM", "TALB"},
    {"DATE", "TDRC"},
    {"YEAR", "TDRC"},
    {"TRACKNUMBER", "TRCK"},
    {"DISCNUMBER", "TPOS"},
    {"GENRE", "TCON"},
    {"COMMENT", "COMM"},
    {"DESCRIPTION", "COMM"},
    {"ALBUMARTIST", "TPE2"},
    {"COMPOSER", "TCOM"},
}};
constexpr std::array<const char *, 4> ReplayGain = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                                    "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};
// INFO ids (and the AIFF text chunks as the reader names them) to ID3v2 frames.
constexpr std::array<std::pair<const char *, const char *>, 9> InfoFrames = {{
    {"INAM", "TIT2"},
    {"IART", "TPE1"},
    {"IPRD", "TALB"},
    {"ICRD", "TDRC"},
    {"ITRK", "TRCK"},
    {"IPRT", "TRCK"},
    {"IGNR", "TCON"},
    {"ICMT", "COMM"},
    {"IMUS", "TCOM"},
}};

std::string Upper(std::string S) {
    for (char &C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
}

std::string Utf8(const TagLib::String &S) { return S.to8Bit(true); }

// INFO text of no stated encoding, read as the run asks.
std::atomic<TTextCharset> InfoCharset{TTextCharset::Auto};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // TagLib's base; never deleted through it
class TInfoStrings final : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector &Data) const override {
        return TagLib::String(InfoText({Data.data(), Data.size()}, InfoCharset.load()), TagLib::String::UTF8);
    }
    TagLib::ByteVector render(const TagLib::String &S) const override { return S.data(TagLib::String::UTF8); }
};
#pragma GCC diagnostic pop

// A name=value list, Vorbis comments or TagLib's properties of an ID3v2 tag.
void TakeComments(const TagLib::PropertyMap &Map, TTagFields &Tags) {
    auto First = [&](const char *Name) -> std::string {
        const auto It = Map.find(TagLib::String(Name));
        return It == Map.end() || It->second.isEmpty() ? std::string() : Utf8(It->second.front());
    };
    for (const auto &[Key, Values] : Map) {
        if (Values.isEmpty()) continue;
        const std::string Name = Upper(Utf8(Key)), Value = Utf8(Values.front());
        if (Value.empty()) continue;
        if (const std::string Frame = FrameForComment(Name); !Frame.empty()) {
            if (!Tags.Frame(Frame)) Tags.SetFrame(Frame, Value);
        } else if (std::find(ReplayGain.begin(), ReplayGain.end(), Name) != ReplayGain.end()) {
            Tags.SetUserText(Name, Value);
        }
    }
    // "3" of "12" as ID3 writes it.
    for (const auto &[Number, Total, Frame] :
         {std::tuple{"TRACKNUMBER", "TRACKTOTAL", "TRCK"}, std::tuple{"DISCNUMBER", "DISCTOTAL", "TPOS"}}) {
        const std::string N = First(Number), T = First(Total);
        if (!N.empty() && !T.empty() && N.find('/') == std::string::npos) Tags.SetFrame(Frame, N + "/" + T);
    }
}

void TakePictures(TagLib::List<TagLib::FLAC::Picture *> Pictures, TTagFields &Tags) {
    for (const auto *P : Pictures)
        if (P->type() == TagLib::FLAC::Picture::FrontCover || (!Tags.Cover && Pictures.size() == 1)) {
            const TagLib::ByteVector D = P->data();
            Tags.Cover = TTagPicture{Utf8(P->mimeType()), {D.begin(), D.end()}};
        }
}

void TakeXiph(TagLib::Ogg::XiphComment *Comment, TTagFields &Tags) {
    if (!Comment) return;
    TakeComments(Comment->properties(), Tags);
    TakePictures(Comment->pictureList(), Tags);
}

void TakeId3v2(TagLib::ID3v2::Tag *Tag, TTagFields &Tags) {
    if (!Tag) return;
    TakeComments(Tag->properties(), Tags);
    for (const auto *Frame : Tag->frameList("TXXX")) {
        const auto *User = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(Frame);
        const std::string Name = User ? Upper(Utf8(User->description())) : "";
        if (User && User->fieldList().size() > 1 &&
            std::find(ReplayGain.begin(), ReplayGain.end(), Name) != ReplayGain.end())
            Tags.SetUserText(Name, Utf8(User->fieldList()[1]));
    }
    for (const auto *Frame : Tag->frameList("APIC")) {
        const auto *Picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(Frame);
        if (Picture && (Picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover || !Tags.Cover)) {
            const TagLib::ByteVector D = Picture->picture();
            Tags.Cover = TTagPicture{Utf8(Picture->mimeType()), {D.begin(), D.end()}};
        }
    }
}

void TakeInfo(const std::map<std::string, std::string> &Info, TTagFields &Tags) {
    for (const auto &[Id, Frame] : InfoFrames)
        if (const auto It = Info.find(Id); It != Info.end() && !It->second.empty() && !Tags.Frame(Frame))
            Tags.SetFrame(Frame, It->second);
}

}  // namespace

const std::string *TTagFields::Frame(const std::string &Id) const {
    const auto It = std::find_if(Frames.begin(), Frames.end(), [&](const auto &F) { return F.first == Id; });
    return It == Frames.end() ? nullptr : &It->second;
}

void TTagFields::SetFrame(const std::string &Id, const std::string &Text) {
    const auto It = std::find_if(Frames.begin(), Frames.end(), [&](const auto &F) { return F.first == Id; });
    if (It != Frames.end())
        It->second = Text;
    else
        Frames.emplace_back(Id, Text);
}

void TTagFields::SetUserText(const std::string &Name, const std::string &Text) {
    const auto It = std::find_if(UserText.begin(), UserText.end(),
                                 [&](const auto &F) { return Upper(F.first) == Upper(Name); });
    if (It != UserText.end())
        It->second = Text;
    else
        UserText.emplace_back(Name, Text);
}

std::string FrameForComment(const std::string &Name) {
    const std::string Key = Upper(Name);
    for (const auto &[Comment, Frame] : CommentFrames)
        if (Key == Comment) return Frame;
    if (Key == "ALBUM ARTIST") return "TPE2";
    return "";
}

TTagFields ReadSourceTags(const std::string &FileName, const TWaveFormat &Format, TTextCharset Charset) {
    static const TInfoStrings Strings;
    static const bool Installed = (TagLib::RIFF::Info::Tag::setStringHandler(&Strings), true);
    (void)Installed;
    InfoCharset = Charset;
    TTagFields Tags;
    // Read-only: TagLib's own open would ask for writing first.
    TagLib::FileStream Stream(FileName.c_str(), true);
    const std::string &Kind = Format.Kind;
    if (Kind == "FLAC") {
        TagLib::FLAC::File F(&Stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (F.isValid()) {
            TakeXiph(F.xiphComment(false), Tags);
            TakePictures(F.pictureList(), Tags);
            TakeId3v2(F.ID3v2Tag(false), Tags);
        }
    } else if (Kind == "Ogg FLAC") {
        TagLib::Ogg::FLAC::File F(&Stream, false);
        if (F.isValid()) TakeXiph(F.tag(), Tags);
    } else if (Kind == "Ogg Vorbis") {
        TagLib::Ogg::Vorbis::File F(&Stream, false);
        if (F.isValid()) TakeXiph(F.tag(), Tags);
    } else if (Kind == "Opus") {
        TagLib::Ogg::Opus::File F(&Stream, false);
        if (F.isValid()) TakeXiph(F.tag(), Tags);
    } else if (Kind == "WAVE") {
        TagLib::RIFF::WAV::File F(&Stream, false);
        if (F.isValid()) {
            TakeId3v2(F.hasID3v2Tag() ? F.ID3v2Tag() : nullptr, Tags);
            std::map<std::string, std::string> Info;
            if (F.hasInfoTag())
                for (const auto &[Id, Text] : F.InfoTag()->fieldListMap())
                    Info.emplace(std::string(Id.data(), Id.size()), Utf8(Text));
            TakeInfo(Info, Tags);
        }
    } else if (Kind == "AIFF" || Kind == "AIFF-C") {
        TagLib::RIFF::AIFF::File F(&Stream, false);
        if (F.isValid() && F.hasID3v2Tag()) TakeId3v2(F.tag(), Tags);
    }
    TakeInfo(Format.Info, Tags);  // what the reader found itself (AIFF's text chunks; RIFX's none)
    return Tags;
}
