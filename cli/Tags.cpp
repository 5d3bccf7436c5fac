/*
 * Settles which value each tag field gets. MergedTags starts from the source's tags or from
 * nothing, then applies the free -T fields, the named options, the totals and the picture; the
 * order matters, as a later step can replace what an earlier one set. SetField sets or clears one
 * field for it. TakeTrackFields lays a cue sheet's track over tags of the same form, and WriteTags
 * passes finished tags to the ID3 writer.
 */
#include "Tags.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace {

struct Field {
    const char *Name;  // the Vorbis comment name of the field
    // Unset leaves the field alone; set but empty clears it.
    std::optional<std::string> TagOptions::*Option;
};
constexpr std::array<Field, 7> kOptionFrames = {{
    {"TITLE", &TagOptions::Title},
    {"ARTIST", &TagOptions::Artist},
    {"ALBUM", &TagOptions::Album},
    {"DATE", &TagOptions::Year},
    {"TRACKNUMBER", &TagOptions::Track},
    {"GENRE", &TagOptions::Genre},
    {"COMMENT", &TagOptions::Comment},
}};

std::string Upper(std::string S) {
    // Bytes above 0x7F are negative where char is signed, and toupper is undefined for those.
    for (char &C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
}

bool IsTotal(const std::string &Name) {
    const std::string Key = Upper(Name);
    return Key == "TRACKTOTAL" || Key == "TOTALTRACKS" || Key == "DISCTOTAL" || Key == "TOTALDISCS";
}

// A field of the command line replaces the source's; an empty value leaves it out, whatever
// frame it went into (a date that is no timestamp, a licence that is no link).
void SetField(TagFields &Tags, const std::string &Name, const std::vector<std::string> &Values) {
    // Totals wait for the last loop of MergedTags, as they join a number that must be there first:
    // with Track 3 and TRACKTOTAL=12, the 3 is set before the 12.
    if (IsTotal(Name)) return;
    // One non-empty value is enough to set the field, with the empty ones passed along; clearing
    // needs them all empty.
    if (std::any_of(Values.begin(), Values.end(), [](const std::string &V) { return !V.empty(); }))
        return SetComment(Tags, Name, Values, true, true);
    const std::string Key = Upper(Name), Frame = FrameForComment(Name);
    std::erase_if(Tags.Frames,
                  [&](const auto &F) { return F.first == Frame || (Key == "LICENSE" && F.first == "WCOP"); });
    // Clearing a name that maps to TDRC also takes a DATE kept as user text, or the old date would
    // survive.
    std::erase_if(Tags.UserText, [&](const auto &U) {
        return Upper(U.first) == Key || (Frame == "TDRC" && Upper(U.first) == "DATE");
    });
}

// JPEG and PNG, told by their first bytes.
std::string ImageType(const std::vector<std::uint8_t> &B) {
    if (B.size() >= 3 && B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF) return "image/jpeg";
    if (B.size() >= 8 && B[0] == 0x89 && B[1] == 'P' && B[2] == 'N' && B[3] == 'G') return "image/png";
    return "";
}

TTagPicture ReadPicture(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("--picture: cannot read " + Path);
    std::vector<std::uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    const std::string Mime = ImageType(Data);
    // An empty file is refused here too, as neither signature fits it.
    if (Mime.empty()) throw std::runtime_error("--picture: " + Path + " is neither a JPEG nor a PNG image");
    return {Mime, std::move(Data), "", 3};
}

}  // namespace

TagFields MergedTags(const TagOptions &Options, const TTagFields &Source) {
    TagFields Tags = Options.FromWave ? Source : TTagFields{};
    Tags.Id3v1 = Options.Id3v1;
    // -T given twice for one name gives the field both values (two artists).
    std::vector<std::pair<std::string, std::vector<std::string>>> Free;
    // Names are matched without case, and the first spelling stays: artist=A, then ARTIST=B,
    // become one entry artist with A and B.
    for (const auto &Given : Options.Free) {
        const auto It = std::find_if(Free.begin(), Free.end(),
                                     [&](const auto &F) { return Upper(F.first) == Upper(Given.first); });
        if (It == Free.end())
            Free.push_back({Given.first, {Given.second}});
        else
            It->second.push_back(Given.second);
    }
    for (const auto &[Name, Values] : Free) SetField(Tags, Name, Values);
    // These run after the free fields, so Title wins over -T TITLE=.
    for (const Field &F : kOptionFrames)
        if (const auto &Value = Options.*F.Option) SetField(Tags, F.Name, {*Value});
    // A total goes behind the number the lines above have set.
    for (const auto &[Name, Value] : Options.Free)
        if (IsTotal(Name)) SetComment(Tags, Name, {Value}, true, true);
    if (!Options.Picture.empty()) Tags.Cover = ReadPicture(Options.Picture);
    return Tags;
}

// An empty field of the sheet leaves the image's own in place. TRCK is never empty, so it is set
// each time: track 3 of 12 gives 3/12.
void TakeTrackFields(TTagFields &Tags, const CueTrack &T) {
    for (const auto &[Frame, Value] :
         {std::pair{"TIT2", T.Title}, std::pair{"TPE1", T.Performer}, std::pair{"TALB", T.Album},
          std::pair{"TPE2", T.AlbumArtist}, std::pair{"TCON", T.Genre},
          std::pair{"TRCK", std::to_string(T.Number) + "/" + std::to_string(T.Total)}})
        if (!Value.empty()) Tags.SetFrame(Frame, Value);
    SetComment(Tags, "DATE", {T.Date}, true, false);  // a timestamp, or TXXX DATE
}

void WriteTags(const std::string &Mp3File, const TagFields &Fields, const std::string &Shown,
               const std::function<void(const std::string &)> &Warn) {
    WriteId3Tag(Mp3File, Fields, Shown, Warn);
}
