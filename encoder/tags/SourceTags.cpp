/*
 * Collects the tags of a source file into one TTagFields, whatever tag format they came in.
 * ReadSourceTags picks the TagLib class by Format.Kind and passes each tag it finds to a Take
 * function; these bring the fields to Vorbis comment names and hand them to SetComment, which
 * decides on the frame. Reading never replaces a text field that is already set, so the order of
 * the Take calls is the order of precedence. InfoCharset is shared by the whole process and has to
 * be set before a WAVE file is opened, because TagLib decodes INFO text while opening it.
 */
#include "SourceTags.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>

#include "FlacPictures.h"
#include "Id3Timestamp.h"

namespace {

struct TCommentFrame {
    const char *Name, *Frame;
};
// Vorbis comment names (and TagLib's property names of ID3v2 frames) to ID3v2 frames.
constexpr std::array<TCommentFrame, 17> CommentFrames = {{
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
    {"COPYRIGHT", "TCOP"},
    {"ISRC", "TSRC"},
    {"LYRICS", "USLT"},
    {"UNSYNCEDLYRICS", "USLT"},
    {"COPYRIGHTURL", "WCOP"},
}};
// The totals that go behind a number ("3/12"), by their frame.
constexpr std::array<TCommentFrame, 4> TotalFrames = {{
    {"TRACKTOTAL", "TRCK"},
    {"TOTALTRACKS", "TRCK"},
    {"DISCTOTAL", "TPOS"},
    {"TOTALDISCS", "TPOS"},
}};
// Names without a frame of their own that a source's tags carry as TXXX frames.
constexpr std::array<const char *, 6> CarriedUserText = {"REPLAYGAIN_TRACK_GAIN",
                                                         "REPLAYGAIN_TRACK_PEAK",
                                                         "REPLAYGAIN_ALBUM_GAIN",
                                                         "REPLAYGAIN_ALBUM_PEAK",
                                                         "LICENSE",
                                                         "CONTACT"};
// INFO ids (and the AIFF text chunks as the reader names them) to Vorbis comment names.
constexpr std::array<std::pair<const char *, const char *>, 10> InfoFields = {{
    {"INAM", "TITLE"},
    {"IART", "ARTIST"},
    {"IPRD", "ALBUM"},
    {"ICRD", "DATE"},
    {"ITRK", "TRACKNUMBER"},
    {"IPRT", "TRACKNUMBER"},
    {"IGNR", "GENRE"},
    {"ICMT", "COMMENT"},
    {"IMUS", "COMPOSER"},
    {"ICOP", "COPYRIGHT"},
}};

// Works byte by byte, for names in ASCII. The cast to unsigned char is needed because std::toupper
// is undefined for negative values, which bytes of UTF-8 text can be.
std::string Upper(std::string S) {
    for (char &C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
}

std::string Utf8(const TagLib::String &S) { return S.to8Bit(true); }

// INFO text of no stated encoding, read as the run asks.
std::atomic<TTextCharset> InfoCharset{TTextCharset::Auto};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // TagLib's base; never deleted through it
// TagLib calls parse with nothing but the bytes, so the charset has to reach it through
// InfoCharset. InfoText turns them into UTF-8, which is why the String is built as UTF-8 whatever
// the charset was.
class TInfoStrings final : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector &Data) const override {
        return TagLib::String(InfoText({Data.data(), Data.size()}, InfoCharset.load()), TagLib::String::UTF8);
    }
    TagLib::ByteVector render(const TagLib::String &S) const override { return S.data(TagLib::String::UTF8); }
};
#pragma GCC diagnostic pop

// Decides on the separator by whether Text is still empty, so a leading empty value would vanish;
// SetComment drops empty values before it gets here.
std::string Joined(const std::vector<std::string> &Values, const std::string &With) {
    std::string Text;
    for (const std::string &V : Values) Text += (Text.empty() ? "" : With) + V;
    return Text;
}

// Compares exactly, so the name must be in upper case already. Null means the name is no total.
const char *TotalFrame(const std::string &Name) {
    for (const auto &[Total, Frame] : TotalFrames)
        if (Name == Total) return Frame;
    return nullptr;
}

bool IsLink(const std::string &Value) {
    const auto Scheme = Value.find("://");
    return Scheme != std::string::npos && Scheme > 0 && Value.find_first_of(" \t\n") == std::string::npos &&
           std::all_of(Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(Scheme),
                       [](char C) { return std::isalpha(static_cast<unsigned char>(C)); });
}

// A field's values as its frame holds them: a number and a link have one, a comment or lyrics
// one text of lines, any other text frame a list.
std::string FrameText(const std::string &Frame, const std::vector<std::string> &Values) {
    // Values must not be empty, or front() is undefined; SetComment returns early in that case.
    if (Frame == "TRCK" || Frame == "TPOS" || Frame[0] == 'W') return Values.front();
    if (Frame == "COMM" || Frame == "USLT") return Joined(Values, "\n");
    // Built from a count and a character because a NUL given as a C string would be an empty
    // separator.
    return Joined(Values, std::string(1, ValueSeparator));
}

// A name=value list, Vorbis comments or TagLib's properties of an ID3v2 tag.
void TakeComments(const TagLib::PropertyMap &Map, TTagFields &Tags) {
    // A total is dropped when its number is not there yet, and the map runs in key order, where
    // TOTALTRACKS comes before TRACKNUMBER. Totals therefore wait here until the loop is through.
    std::vector<std::pair<std::string, std::vector<std::string>>> Totals;
    for (const auto &[Key, List] : Map) {
        std::vector<std::string> Values;
        for (const TagLib::String &V : List) Values.push_back(Utf8(V));
        const std::string Name = Upper(Utf8(Key));
        if (TotalFrame(Name))
            Totals.emplace_back(Name, std::move(Values));  // once the numbers are in
        else
            SetComment(Tags, Name, Values, false, false);
    }
    for (const auto &[Name, Values] : Totals) SetComment(Tags, Name, Values, false, false);
}

// A front cover replaces whatever cover is there, so the last one in the list wins. A picture of
// another type is taken only when it is the sole one and no cover is set; two pictures without a
// front cover give none. The bytes are copied, as the Picture objects go away with the file.
void TakePictures(TagLib::List<TagLib::FLAC::Picture *> Pictures, TTagFields &Tags) {
    for (const auto *P : Pictures)
        if (P->type() == TagLib::FLAC::Picture::FrontCover || (!Tags.Cover && Pictures.size() == 1)) {
            const TagLib::ByteVector D = P->data();
            Tags.Cover = TTagPicture{Utf8(P->mimeType()),
                                     {D.begin(), D.end()},
                                     Utf8(P->description()),
                                     static_cast<int>(P->type())};
        }
}

// The same choice as above, for pictures that OggFlacPictures has read into TTagPicture already.
void TakePictures(const std::vector<TTagPicture> &Pictures, TTagFields &Tags) {
    for (const TTagPicture &P : Pictures)
        if (P.Type == TagLib::FLAC::Picture::FrontCover || (!Tags.Cover && Pictures.size() == 1))
            Tags.Cover = P;
}

void TakeXiph(TagLib::Ogg::XiphComment *Comment, TTagFields &Tags) {
    if (!Comment) return;
    TakeComments(Comment->properties(), Tags);
    TakePictures(Comment->pictureList(), Tags);
}

// More generous than TakePictures: the first picture of any type serves until a front cover turns
// up. Types 4 then 3 take the 4 and replace it with the 3. A front cover here also replaces a
// cover from an earlier tag.
void TakeId3v2(TagLib::ID3v2::Tag *Tag, TTagFields &Tags) {
    if (!Tag) return;
    TakeComments(Tag->properties(), Tags);
    for (const auto *Frame : Tag->frameList("APIC")) {
        const auto *Picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(Frame);
        if (Picture && (Picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover || !Tags.Cover)) {
            const TagLib::ByteVector D = Picture->picture();
            Tags.Cover = TTagPicture{Utf8(Picture->mimeType()),
                                     {D.begin(), D.end()},
                                     Utf8(Picture->description()),
                                     static_cast<int>(Picture->type())};
        }
    }
}

// APEv2 keeps a picture as a binary item: a file name, a NUL, the image; the front cover first.
void TakeApe(TagLib::APE::Tag *Tag, TTagFields &Tags) {
    if (!Tag) return;
    TakeComments(Tag->properties(), Tags);
    const auto &Items = Tag->itemListMap();
    // The keys are in upper case because TagLib's item map stores them so. The numbers are the
    // picture types the cover gets.
    for (const auto &[Key, Type] : {std::pair{"COVER ART (FRONT)", 3}, std::pair{"COVER ART (OTHER)", 0}}) {
        const auto It = Items.find(Key);
        // Unlike the other picture readers, this one leaves an existing cover alone, so one from
        // an ID3v2 tag stays and the second key is tried only if the first gave nothing.
        if (Tags.Cover || It == Items.end() || It->second.type() != TagLib::APE::Item::Binary) continue;
        const TagLib::ByteVector Data = It->second.binaryData();
        // The first NUL ends the file name: in "a.jpg", NUL, image it is at 5 and the image starts
        // at 6. An item without a NUL is skipped.
        const int Nul = Data.find('\0');
        if (Nul < 0) continue;
        const TagLib::ByteVector Image = Data.mid(static_cast<unsigned>(Nul) + 1);
        // The item states no MIME type, so the first bytes of the image decide. An image of
        // another kind is passed over.
        const char *Mime = Image.startsWith("\x89PNG")        ? "image/png"
                           : Image.startsWith("\xFF\xD8\xFF") ? "image/jpeg"
                           : Image.startsWith("GIF8")         ? "image/gif"
                                                              : nullptr;
        if (Mime) Tags.Cover = TTagPicture{Mime, {Image.begin(), Image.end()}, "", Type};
    }
}

// Walks InfoFields and not Info, so the order of the table decides between ids of one field: with
// both ITRK and IPRT present, ITRK gives the track number.
void TakeInfo(const std::map<std::string, std::string> &Info, TTagFields &Tags) {
    for (const auto &[Id, Name] : InfoFields)
        if (const auto It = Info.find(Id); It != Info.end())
            SetComment(Tags, Name, {It->second}, false, false);
}

}  // namespace

// The pointer leads into Frames and holds only until that vector changes.
const std::string *TTagFields::Frame(const std::string &Id) const {
    const auto It = std::find_if(Frames.begin(), Frames.end(), [&](const auto &F) { return F.first == Id; });
    return It == Frames.end() ? nullptr : &It->second;
}

// Overwrites in place, which keeps one entry for each id and its position in the list.
void TTagFields::SetFrame(const std::string &Id, const std::string &Text) {
    const auto It = std::find_if(Frames.begin(), Frames.end(), [&](const auto &F) { return F.first == Id; });
    if (It != Frames.end())
        It->second = Text;
    else
        Frames.emplace_back(Id, Text);
}

// Names match in any case, but an existing entry keeps its spelling: setting "Mood" when "MOOD" is
// there changes only the text.
void TTagFields::SetUserText(const std::string &Name, const std::string &Text) {
    const auto It = std::find_if(UserText.begin(), UserText.end(),
                                 [&](const auto &F) { return Upper(F.first) == Upper(Name); });
    if (It != UserText.end())
        It->second = Text;
    else
        UserText.emplace_back(Name, Text);
}

// Accepts any case. "ALBUM ARTIST" with a space is a second spelling of ALBUMARTIST.
std::string FrameForComment(const std::string &Name) {
    const std::string Key = Upper(Name);
    for (const auto &[Comment, Frame] : CommentFrames)
        if (Key == Comment) return Frame;
    if (Key == "ALBUM ARTIST") return "TPE2";
    return "";
}

// Gives one value more than there are separators, so empty text gives one empty value. For "A",
// NUL, "B": End is 1, "A" is taken and Start becomes 2; then End is npos, substr takes the rest,
// "B", and the loop returns.
std::vector<std::string> FieldValues(const std::string &Text) {
    std::vector<std::string> Values;
    for (std::size_t Start = 0;;) {
        const std::size_t End = Text.find(ValueSeparator, Start);
        Values.push_back(Text.substr(Start, End - Start));
        if (End == std::string::npos) return Values;
        Start = End + 1;
    }
}

// Handles totals, dates and LICENSE first, as each may touch a field stored elsewhere or in two
// places; other names go to their frame or to UserText.
void SetComment(TTagFields &Tags, const std::string &Name, const std::vector<std::string> &Given,
                bool Replace, bool AnyName) {
    std::vector<std::string> Values;
    for (const std::string &V : Given)
        if (!V.empty()) Values.push_back(V);
    // A field given only empty values is left as it is, even with Replace, so this cannot be used
    // to delete one.
    if (Values.empty()) return;
    const std::string Key = Upper(Name);
    auto Set = [&](const std::string &Frame, const std::vector<std::string> &Of) {
        if (Replace || !Tags.Frame(Frame)) Tags.SetFrame(Frame, FrameText(Frame, Of));
    };
    auto SetUser = [&](const std::string &Description, const std::vector<std::string> &Of) {
        const bool Has = std::any_of(Tags.UserText.begin(), Tags.UserText.end(),
                                     [&](const auto &U) { return Upper(U.first) == Description; });
        if (Replace || !Has) Tags.SetUserText(Description, Joined(Of, std::string(1, ValueSeparator)));
    };
    // A total has no frame of its own: "3" with a total of 12 becomes "3/12". "3/10" stays unless
    // Replace is set, then it becomes "3/12" too. Without a number the total is dropped.
    if (const char *Frame = TotalFrame(Key)) {
        const std::string *Number = Tags.Frame(Frame);
        if (Number && (Replace || Number->find('/') == std::string::npos))
            Tags.SetFrame(Frame, Number->substr(0, Number->find('/')) + "/" + Values.front());
        return;
    }
    const std::string Frame = FrameForComment(Key);
    if (Frame == "TDRC") {
        // A date that is no timestamp would make the frame invalid; it is kept apart.
        std::vector<std::string> Dates, Others;
        for (const std::string &V : Values) {
            // Splits the values: "2024-03-05" goes to Dates, "spring 2024" unchanged to Others.
            // One call can fill both TDRC and the DATE user text.
            const auto Stamp = Id3Timestamp(V);
            (Stamp ? Dates : Others).push_back(Stamp.value_or(V));
        }
        // TDRC and the DATE user text count as one field, so either of them keeps a later date
        // out. With DATE and YEAR in one tag, DATE comes first in the map and YEAR is ignored.
        const bool Has =
            Tags.Frame("TDRC") || std::any_of(Tags.UserText.begin(), Tags.UserText.end(),
                                              [](const auto &U) { return Upper(U.first) == "DATE"; });
        if (Has && !Replace) return;
        // Both places are cleared before writing; otherwise replacing "2024" with "spring 2024"
        // would leave the old TDRC beside the new text.
        std::erase_if(Tags.Frames, [](const auto &F) { return F.first == "TDRC"; });
        std::erase_if(Tags.UserText, [](const auto &U) { return Upper(U.first) == "DATE"; });
        if (!Dates.empty()) Set("TDRC", Dates);
        if (!Others.empty()) SetUser("DATE", Others);
        return;
    }
    if (Key == "LICENSE") {
        const bool Has =
            Tags.Frame("WCOP") || std::any_of(Tags.UserText.begin(), Tags.UserText.end(),
                                              [](const auto &U) { return Upper(U.first) == "LICENSE"; });
        if (Has && !Replace) return;
        std::erase_if(Tags.Frames, [](const auto &F) { return F.first == "WCOP"; });
        std::erase_if(Tags.UserText, [](const auto &U) { return Upper(U.first) == "LICENSE"; });
        // WCOP holds a single link, so two links go to the user text, where both are kept.
        if (Values.size() == 1 && IsLink(Values.front())) return Set("WCOP", Values);
        return SetUser("LICENSE", Values);
    }
    if (!Frame.empty()) return Set(Frame, Values);
    // Other names are dropped without notice when AnyName is false. With AnyName the caller's
    // spelling is passed on, else the upper-case one.
    if (AnyName || std::find(CarriedUserText.begin(), CarriedUserText.end(), Key) != CarriedUserText.end())
        SetUser(AnyName ? Name : Key, Values);
}

TTagFields ReadSourceTags(const std::string &FileName, const TWaveFormat &Format, TTextCharset Charset) {
    // TagLib keeps the pointer it is given, so the handler has to live as long as the program; the
    // static Installed makes the registration happen once.
    static const TInfoStrings Strings;
    static const bool Installed = (TagLib::RIFF::Info::Tag::setStringHandler(&Strings), true);
    (void)Installed;
    InfoCharset = Charset;
    TTagFields Tags;
    // Read-only: TagLib's own open would ask for writing first.
    TagLib::FileStream Stream(FileName.c_str(), true);
    const std::string &Kind = Format.Kind;
    if (Kind == "FLAC") {
        // F only borrows Stream, which is declared before it and so outlives it. The last argument
        // skips the audio properties, which are not used here.
        TagLib::FLAC::File F(&Stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (F.isValid()) {
            // false asks TagLib not to create a missing comment; the null it gives then is handled
            // in TakeXiph. Vorbis comments come before ID3v2, so their text fields win.
            TakeXiph(F.xiphComment(false), Tags);
            TakePictures(F.pictureList(), Tags);
            TakeId3v2(F.ID3v2Tag(false), Tags);
        }
    } else if (Kind == "Ogg FLAC") {
        TagLib::Ogg::FLAC::File F(&Stream, false);
        if (F.isValid()) {
            TakeXiph(F.tag(), Tags);
            TakePictures(OggFlacPictures(FileName), Tags);  // read-only, as TagLib's stream
        }
    } else if (Kind == "Ogg Vorbis") {
        TagLib::Ogg::Vorbis::File F(&Stream, false);
        if (F.isValid()) TakeXiph(F.tag(), Tags);
    } else if (Kind == "Opus") {
        TagLib::Ogg::Opus::File F(&Stream, false);
        if (F.isValid()) TakeXiph(F.tag(), Tags);
    } else if (Kind == "WAVE") {
        TagLib::RIFF::WAV::File F(&Stream, false);
        if (F.isValid()) {
            // ID3v2 is taken before INFO, so INFO only fills the gaps.
            TakeId3v2(F.hasID3v2Tag() ? F.ID3v2Tag() : nullptr, Tags);
            // Copied into the same map type as Format.Info, so that TakeInfo serves both.
            std::map<std::string, std::string> Info;
            if (F.hasInfoTag())
                for (const auto &[Id, Text] : F.InfoTag()->fieldListMap())
                    Info.emplace(std::string(Id.data(), Id.size()), Utf8(Text));
            TakeInfo(Info, Tags);
        }
    } else if (Kind == "AIFF" || Kind == "AIFF-C") {
        TagLib::RIFF::AIFF::File F(&Stream, false);
        if (F.isValid() && F.hasID3v2Tag()) TakeId3v2(F.tag(), Tags);
    } else if (Kind == "MP3" || Kind == "MP2" || Kind == "MP1") {
        // ID3v2 first; an APE or ID3v1 tag fills only what it lacks.
        TagLib::MPEG::File F(&Stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (F.isValid()) {
            // Text fields follow the order of these calls: with a title in ID3v2 and in ID3v1, the
            // ID3v2 one stays, and the ID3v1 title, cut at 30 characters by its format, is
            // ignored.
            TakeId3v2(F.ID3v2Tag(false), Tags);
            if (F.hasAPETag()) TakeApe(F.APETag(), Tags);
            if (F.hasID3v1Tag()) TakeComments(F.ID3v1Tag()->properties(), Tags);
        }
    } else if (Kind == "WavPack") {
        TagLib::WavPack::File F(&Stream, false);
        if (F.isValid() && F.hasAPETag()) TakeApe(F.APETag(), Tags);
    }
    // Runs for every kind, even when TagLib found no valid file. Coming last, it adds only fields
    // that are still unset.
    TakeInfo(Format.Info, Tags);  // what the reader found itself (AIFF's text chunks; RIFX's none)
    return Tags;
}
