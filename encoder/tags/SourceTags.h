// The tags of a source, read with TagLib by the kind its reader found (not by its name), and
// written into an MP3 as an ID3v2.4 tag (and an ID3v1 copy when asked). Both the window's
// component and the converter carry a source's tags this way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WaveInfo.h"
#include "WaveReader.h"

struct TTagPicture {
    std::string Mime;
    std::vector<std::uint8_t> Data;
    std::string Description;
    int Type = 3;  // as FLAC and ID3v2 number them: 3 the front cover
};

// Several values of one field (two artists) are kept as ID3v2.4 keeps them: separated by NUL.
constexpr char ValueSeparator = '\0';

struct TTagFields {
    // ID3v2 frame id (TIT2, TPE1, TALB, TDRC, TRCK, TPOS, TCON, COMM, TPE2, TCOM, TCOP, TSRC,
    // USLT, WCOP) and its text; a text frame's values separated by ValueSeparator.
    std::vector<std::pair<std::string, std::string>> Frames;
    // TXXX frames: description (REPLAYGAIN_TRACK_GAIN, or a -T name) and value(s).
    std::vector<std::pair<std::string, std::string>> UserText;
    std::optional<TTagPicture> Cover;  // the front cover (or the one picture), as APIC
    bool Id3v1 = false;

    bool Empty() const { return Frames.empty() && UserText.empty() && !Cover; }
    const std::string *Frame(const std::string &Id) const;
    void SetFrame(const std::string &Id, const std::string &Text);       // replaces one of that id
    void SetUserText(const std::string &Name, const std::string &Text);  // by name, any case
};

// The frame a Vorbis comment name stands for (TITLE gives TIT2, ALBUMARTIST TPE2, ...), or
// empty for a name without one.
std::string FrameForComment(const std::string &Name);

// The values of a field, apart.
std::vector<std::string> FieldValues(const std::string &Text);

// Sets the field of a Vorbis comment name to Values (empty ones left out): its frame, a date as
// a TDRC timestamp (a value that is no date as TXXX DATE), LICENSE as WCOP when it is one link
// (else TXXX), TRACKTOTAL and the like into TRCK/TPOS. A name without a frame becomes a TXXX
// frame when AnyName, else only the names a source's tags carry (ReplayGain, LICENSE, CONTACT)
// do. With Replace the field is set anew, else it is kept when the tags have it already.
void SetComment(TTagFields &Tags, const std::string &Name, const std::vector<std::string> &Values,
                bool Replace, bool AnyName);

// What the source's tags say: Vorbis comments and pictures of FLAC, Ogg FLAC, Vorbis and Opus;
// ID3v2 and LIST/INFO anywhere in a WAVE file (INFO text in Charset); ID3v2 and the text
// chunks (NAME, AUTH, ANNO) of an AIFF file. A file TagLib cannot read gives no fields.
TTagFields ReadSourceTags(const std::string &FileName, const TWaveFormat &Format,
                          TTextCharset Charset = TTextCharset::Auto);

// An ID3v2.4 tag of Fields into the MP3 file, replacing any it has, with an ID3v1 copy of what
// Latin-1 holds when Fields.Id3v1; each field the copy cannot hold is told to Warn. Nothing is
// done when there are no fields. Raises std::runtime_error naming Shown when it cannot write.
void WriteId3Tag(const std::string &Mp3File, const TTagFields &Fields, const std::string &Shown,
                 const std::function<void(const std::string &)> &Warn = {});
