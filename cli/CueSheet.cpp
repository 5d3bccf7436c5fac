/*
 * Turns a CUE sheet into consecutive sample ranges that together cover a disc image, and finds the
 * sheet that belongs to an image or the image a sheet names. Sheet text takes one path: ReadSheet
 * bounds a file's size, CueText makes it UTF-8, Parsed hands it to libcue, ParseCueSheet copies
 * out titles and starts, and Cut checks the starts and fills in the ranges. A FLAC CUESHEET block
 * needs no text steps and joins that path at Cut. A sheet that was chosen but cannot be used
 * raises std::runtime_error, while an empty optional means that there is none.
 */
#include "CueSheet.h"

#include <FLAC/metadata.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libcue.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "Cp1251.h"

namespace fs = std::filesystem;

// libcue leaves the sheet it was building unfreed when a text cannot be parsed (a few hundred
// bytes a sheet, once per image); the sanitizers' leak check is told it is libcue's.
#if defined(__SANITIZE_ADDRESS__)
#define BRISOLA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRISOLA_LEAK_CHECK 1
#endif
#endif
#ifdef BRISOLA_LEAK_CHECK
// LeakSanitizer finds this hook by its C name, so it must stay extern "C" and outside the
// anonymous namespace below. The pattern matches the library's file name in the stack of the
// leaked allocation.
extern "C" const char *__lsan_default_suppressions() { return "leak:libcue.so\n"; }
#endif

namespace {

// "Track 07": the title of a track its sheet gives none.
std::string UntitledTrack(unsigned Number) {
    return "Track " + std::string(Number < 10 ? "0" : "") + std::to_string(Number);
}

constexpr std::size_t LongestSheet = 1 << 20;  // bytes; a sheet of 99 tracks is a few kilobytes
constexpr std::size_t LongestName = 255;       // bytes of a file name on Linux's file systems

bool ValidUtf8(std::string_view S) {
    for (std::size_t i = 0; i < S.size();) {
        const auto B = static_cast<unsigned char>(S[i]);
        // The lead byte's high bits give the character's length: 0xD0 >> 5 is 6, so two bytes. A
        // continuation byte (0x80 to 0xBF) in the lead's place, or 0xF8 and above, matches no case
        // and gives 0.
        const std::size_t Length = B < 0x80         ? 1
                                   : (B >> 5) == 6  ? 2
                                   : (B >> 4) == 14 ? 3
                                   : (B >> 3) == 30 ? 4
                                                    : 0;
        // The end is checked before the loop below reads S[i + k], so a character cut off by the
        // end of the text is refused and not read past. 0xC0 and 0xC1 could only spell an ASCII
        // character in two bytes, so they are refused too.
        if (Length == 0 || i + Length > S.size() || (Length == 2 && B < 0xC2)) return false;
        for (std::size_t k = 1; k < Length; ++k)
            if ((static_cast<unsigned char>(S[i + k]) >> 6) != 2) return false;
        i += Length;
    }
    return true;
}

// Appends C in the shortest form, with six bits in each continuation byte. U+0416 takes the second
// branch: 0x416 >> 6 is 0x10, which gives 0xD0, and the low six bits, 0x16, give 0x96.
void PutUtf8(std::string &Out, std::uint32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// UTF-16 after its byte order mark (Windows rippers' "Unicode" sheets) as UTF-8; a lone
// surrogate or an odd last byte becomes U+FFFD.
std::string FromUtf16(std::string_view Bytes, bool BigEndian) {
    std::string Out;
    const auto Unit = [&](std::size_t At) {
        const auto A = static_cast<unsigned char>(Bytes[At]), B = static_cast<unsigned char>(Bytes[At + 1]);
        return static_cast<std::uint32_t>(BigEndian ? (A << 8) | B : (B << 8) | A);
    };
    for (std::size_t At = 0; At < Bytes.size(); At += 2) {
        if (At + 1 >= Bytes.size()) {
            PutUtf8(Out, 0xFFFD);
            break;
        }
        const std::uint32_t U = Unit(At);
        // Unit reads two bytes, so byte At + 3 must exist before the second half is looked at.
        // When no low surrogate follows, only this unit is replaced and the next one is read on
        // its own.
        if (U >= 0xD800 && U < 0xDC00 && At + 3 < Bytes.size()) {
            const std::uint32_t Low = Unit(At + 2);
            if (Low >= 0xDC00 && Low < 0xE000) {
                // Each half carries ten bits of the value above 0x10000: D83D DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600. The step of 2 below, added to the loop's own,
                // passes both halves.
                PutUtf8(Out, 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00));
                At += 2;
                continue;
            }
        }
        PutUtf8(Out, U >= 0xD800 && U < 0xE000 ? 0xFFFD : U);
    }
    return Out;
}

// The tracks, CD-Text and REM data got from a Cd belong to it, so pointers to them must not be
// used once the CdPtr is gone; callers copy the texts into strings.
struct CdDeleter {
    void operator()(Cd *C) const { cd_delete(C); }
};
using CdPtr = std::unique_ptr<Cd, CdDeleter>;

// A std::string must not be built from a null pointer, which is how libcue answers for a field the
// sheet does not set.
std::string TextOf(const char *S) { return S ? S : ""; }

std::string CdText(Cdtext *Text, Pti Which) { return Text ? TextOf(cdtext_get(Which, Text)) : ""; }

std::string Lower(std::string S) {
    // The inner cast matters: tolower is undefined for negative values other than EOF, which is
    // what bytes from 0x80 up are where char is signed.
    for (char &C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
}

// A FILE line naming the image: its name, in any case, or its stem with another extension
// (a sheet written for the WAVE file the FLAC image was made from).
bool NamesImage(const std::string &File, const fs::path &Image) {
    const fs::path Named = fs::path(File).filename();  // the sheet's folder is the image's
    return Lower(Named.string()) == Lower(Image.filename().string()) ||
           Lower(Named.stem().string()) == Lower(Image.stem().string());
}

std::string ReadSheet(const fs::path &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::string Bytes;
    // One byte more than the limit is asked for, so that a sheet of exactly LongestSheet bytes
    // passes while a longer one shows itself without being read whole.
    Bytes.resize(LongestSheet + 1);
    In.read(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    Bytes.resize(static_cast<std::size_t>(In.gcount()));
    if (Bytes.size() > LongestSheet)
        throw std::runtime_error("the CUE sheet " + Path.string() + " is too long");
    return Bytes;
}

// libcue's parser tells what it cannot read on standard error, a line per complaint; they are
// caught here, so that the last can go into the refusal instead of onto the user's terminal.
CdPtr Parsed(const std::string &Text, std::string *Complaint = nullptr) {
    // What is already buffered goes out to the real standard error first; otherwise it would be
    // flushed into the catch below and taken for a complaint.
    std::fflush(stderr);
    const int Saved = ::dup(STDERR_FILENO), Caught = ::memfd_create("cue-sheet", MFD_CLOEXEC);
    // If any of these calls fails, the sheet is still parsed: the complaints then go to the usual
    // standard error and Complaint stays as it was.
    const bool Catching = Saved >= 0 && Caught >= 0 && ::dup2(Caught, STDERR_FILENO) >= 0;
    CdPtr C(cue_parse_string(Text.c_str()));
    // Flushed again before the descriptor is put back, or complaints still in the buffer would
    // reach the terminal after all.
    std::fflush(stderr);
    if (Catching) {
        ::dup2(Saved, STDERR_FILENO);
        std::string Said(4096, '\0');
        // pread reads from offset 0, since the writes have left the shared file position at the
        // end. What was said past the first 4096 bytes is ignored.
        const ssize_t Got = ::pread(Caught, Said.data(), Said.size(), 0);
        Said.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
        // The parser's own "syntax error" says most; else its first complaint.
        std::vector<std::string> Lines;
        for (std::size_t At = 0; At < Said.size();) {
            // A last line without a newline makes find give npos, which min turns into the end of
            // the text; At then lands past it and ends the loop.
            const std::size_t End = std::min(Said.find('\n', At), Said.size());
            if (End > At) Lines.push_back(Said.substr(At, End - At));
            At = End + 1;
        }
        const auto Error = std::find_if(Lines.begin(), Lines.end(), [](const std::string &L) {
            return L.find("error") != std::string::npos;
        });
        if (Complaint && !Lines.empty()) *Complaint = Error != Lines.end() ? *Error : Lines.front();
    }
    if (Saved >= 0) ::close(Saved);
    if (Caught >= 0) ::close(Caught);
    return C;
}

std::string CannotBeRead(const std::string &From, const std::string &Complaint) {
    return "the CUE sheet " + From + " cannot be read" + (Complaint.empty() ? "" : " (" + Complaint + ")");
}

// Whether every track of the sheet lies in the image.
bool AllNameImage(const Cd &C, const fs::path &Image) {
    const int Count = cd_get_ntrack(&C);
    for (int i = 1; i <= Count; ++i) {
        const char *File = track_get_filename(cd_get_track(&C, i));
        if (!File || !NamesImage(File, Image)) return false;
    }
    // Without a track the loop refuses nothing, so an empty sheet has to be turned down here.
    return Count > 0;
}

std::string FlacComment(const std::string &Image, const char *Name) {
    FLAC__StreamMetadata *Tags = nullptr;
    if (!FLAC__metadata_get_tags(Image.c_str(), &Tags)) return "";
    std::string Value;
    const auto &Comments = Tags->data.vorbis_comment;
    const std::string Prefix = Lower(Name) + "=";
    // The first entry of that name with a value wins; one with nothing after the "=" leaves Value
    // empty and the search goes on.
    for (FLAC__uint32 i = 0; i < Comments.num_comments && Value.empty(); ++i) {
        const std::string Entry(reinterpret_cast<const char *>(Comments.comments[i].entry),
                                Comments.comments[i].length);
        if (Lower(Entry.substr(0, Prefix.size())) == Prefix) Value = Entry.substr(Prefix.size());
    }
    FLAC__metadata_object_delete(Tags);
    return Value;
}

// Starts of INDEX 01 to tracks: each to the next one's start, the last to the image's end.
void Cut(CueSheet &Sheet, const std::vector<std::uint64_t> &Starts, std::uint64_t Frames) {
    // Starts and Sheet.Tracks must match entry for entry. The first start is not tested, because
    // the first track is moved to 0 below whatever its INDEX 01 says.
    for (std::size_t i = 1; i < Starts.size(); ++i) {
        const std::string Track =
            "the CUE sheet " + Sheet.From + ": track " + std::to_string(Sheet.Tracks[i].Number);
        if (Starts[i] <= Starts[i - 1])
            throw std::runtime_error(Track + " does not start after track " +
                                     std::to_string(Sheet.Tracks[i - 1].Number));
        if (Starts[i] >= Frames)
            throw std::runtime_error(Track + " starts at sample " + std::to_string(Starts[i]) +
                                     ", past the image's end at " + std::to_string(Frames));
    }
    for (std::size_t i = 0; i < Sheet.Tracks.size(); ++i) {
        CueTrack &T = Sheet.Tracks[i];
        T.Total = static_cast<unsigned>(Sheet.Tracks.size());
        // With starts 1000 and 5000 and 9000 frames, the tracks get 0 to 5000 and 5000 to 9000,
        // 5000 and 4000 frames long. The checks above keep these subtractions from wrapping below
        // zero.
        T.First = i == 0 ? 0 : Starts[i];
        T.Frames = (i + 1 < Starts.size() ? Starts[i + 1] : Frames) - T.First;
    }
}

std::optional<CueSheet> FlacCueSheetBlock(const std::string &Image, std::uint64_t Frames) {
    FLAC__StreamMetadata *Block = nullptr;
    if (!FLAC__metadata_get_cuesheet(Image.c_str(), &Block)) return std::nullopt;
    CueSheet Sheet{"the CUESHEET block of " + Image, {}};
    std::vector<std::uint64_t> Starts;
    const auto &C = Block->data.cue_sheet;
    for (FLAC__uint32 i = 0; i < C.num_tracks; ++i) {
        const auto &T = C.tracks[i];
        if (T.number == 170 || T.number == 255 || T.type != 0) continue;  // the lead-out; data tracks
        const auto *Index =
            std::find_if(T.indices, T.indices + T.num_indices, [](const auto &X) { return X.number == 1; });
        if (Index == T.indices + T.num_indices) continue;
        CueTrack Out;
        Out.Number = T.number;
        Out.Title = UntitledTrack(T.number);
        Sheet.Tracks.push_back(Out);
        // The index offset counts from its track's offset, so the two are added to get a position
        // in the image.
        Starts.push_back(T.offset + Index->offset);
    }
    // Freed before Cut, which may raise; the tracks and starts hold copies by now.
    FLAC__metadata_object_delete(Block);
    if (Sheet.Tracks.empty()) return std::nullopt;
    Cut(Sheet, Starts, Frames);
    return Sheet;
}

}  // namespace

std::string CueText(std::string_view Bytes) {
    if (Bytes.substr(0, 2) == "\xFF\xFE") return FromUtf16(Bytes.substr(2), false);
    if (Bytes.substr(0, 2) == "\xFE\xFF") return FromUtf16(Bytes.substr(2), true);
    if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") Bytes.remove_prefix(3);
    // UTF-8 is tried first because the fallback accepts any bytes at all, while Windows-1251 text
    // seldom passes this test: in CF F0, the CF asks for a continuation byte and F0 is none.
    if (ValidUtf8(Bytes)) return std::string(Bytes);
    std::string Out;
    for (const char C : Bytes) {
        const auto B = static_cast<unsigned char>(C);
        PutUtf8(Out, B < 0x80 ? B : Cp1251High[B - 0x80]);
    }
    return Out;
}

CueSheet ParseCueSheet(const std::string &Text, const std::string &From, std::uint32_t Rate,
                       std::uint64_t Frames) {
    std::string Complaint;
    const CdPtr C = Parsed(Text, &Complaint);
    if (!C || cd_get_ntrack(C.get()) == 0) throw std::runtime_error(CannotBeRead(From, Complaint));
    CueSheet Sheet{From, {}};
    Cdtext *Disc = cd_get_cdtext(C.get());
    Rem *DiscRem = cd_get_rem(C.get());
    // In samples, rounded to the nearest by the + 37: one CD frame at 32000 Hz is 426.67 samples,
    // and (32000 + 37) / 75 gives 427.
    std::vector<std::uint64_t> Starts;
    const int Count = cd_get_ntrack(C.get());
    for (int i = 1; i <= Count; ++i) {
        Track *T = cd_get_track(C.get(), i);
        const long Index = track_get_index(T, 1);
        if (Index < 0)
            throw std::runtime_error("the CUE sheet " + From + ": track " + std::to_string(i) +
                                     " has no INDEX 01");
        CueTrack Out;
        Out.Number = static_cast<unsigned>(i);
        Out.Title = CdText(track_get_cdtext(T), PTI_TITLE);
        // Else the image's own title would stand for every track: it names the whole disc.
        if (Out.Title.empty()) Out.Title = UntitledTrack(Out.Number);
        Out.Performer = CdText(track_get_cdtext(T), PTI_PERFORMER);
        if (Out.Performer.empty()) Out.Performer = CdText(Disc, PTI_PERFORMER);
        Out.Album = CdText(Disc, PTI_TITLE);
        Out.AlbumArtist = CdText(Disc, PTI_PERFORMER);
        Out.Genre = CdText(Disc, PTI_GENRE);
        Out.Date = DiscRem ? TextOf(rem_get(REM_DATE, DiscRem)) : "";
        Sheet.Tracks.push_back(Out);
        // CD frames of 1/75 s: 588 samples at 44.1 kHz.
        Starts.push_back((static_cast<std::uint64_t>(Index) * Rate + 37) / 75);
    }
    Cut(Sheet, Starts, Frames);
    return Sheet;
}

std::vector<std::string> CueSheetsBeside(const std::string &Image) {
    const fs::path ImagePath(Image);
    // A bare file name has an empty parent path, which cannot be opened as a folder.
    const fs::path Folder = ImagePath.has_parent_path() ? ImagePath.parent_path() : fs::path(".");
    std::vector<fs::path> Sheets;
    // With an error code the folder calls do not raise for a file system error, so a folder that
    // cannot be listed simply yields no sheets.
    std::error_code Error;
    for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
        if (Lower(It->path().extension().string()) == ".cue" && It->is_regular_file(Error))
            Sheets.push_back(It->path());
    // A folder is listed in no set order; sorting makes the choice the same on every run. The
    // stable partition keeps that order within both groups: for b.flac, the sheets a, b and c are
    // tried as b, a, c.
    std::sort(Sheets.begin(), Sheets.end());
    // The sheet of the image's own name first.
    std::stable_partition(Sheets.begin(), Sheets.end(), [&](const fs::path &P) {
        return Lower(P.stem().string()) == Lower(ImagePath.stem().string());
    });
    return {Sheets.begin(), Sheets.end()};
}

std::optional<CueSheet> FindCueSheet(const std::string &Image, const std::string &Kind, std::uint32_t Rate,
                                     std::uint64_t Frames) {
    if (Kind != "FLAC" && Kind != "WAVE") return std::nullopt;
    const fs::path ImagePath(Image);
    for (const fs::path P : CueSheetsBeside(Image)) {
        const bool Own = Lower(P.stem().string()) == Lower(ImagePath.stem().string());
        const std::string Text = CueText(ReadSheet(P));
        std::string Complaint;
        const CdPtr C = Parsed(Text, &Complaint);
        // A sheet of the image's name that cannot be read must not leave the image whole unasked.
        if (!C && Own)
            throw std::runtime_error(CannotBeRead(P.string(), Complaint) +
                                     "; use --no-cue to convert the image as one file");
        // This parse only decides whether the sheet is the image's; ParseCueSheet parses the text
        // again. Once a sheet names the image, its errors are raised and no other sheet is tried.
        // A sheet that names other files is passed over, even one with the image's own name.
        if (C && AllNameImage(*C, ImagePath)) return ParseCueSheet(Text, P.string(), Rate, Frames);
    }
    if (Kind != "FLAC") return std::nullopt;
    // Tried before the block because its text can carry titles and performers, which the block
    // cannot. A comment that is there but unusable raises, and the block is not looked at.
    if (const std::string Comment = FlacComment(Image, "CUESHEET"); !Comment.empty())
        return ParseCueSheet(CueText(Comment), "in the CUESHEET comment of " + Image, Rate, Frames);
    return FlacCueSheetBlock(Image, Frames);
}

bool IsCueSheetName(const std::string &Path) { return Lower(fs::path(Path).extension().string()) == ".cue"; }

std::string ImageOfSheet(const std::string &Sheet) {
    std::string Complaint;
    const CdPtr C = Parsed(CueText(ReadSheet(Sheet)), &Complaint);
    if (!C || cd_get_ntrack(C.get()) == 0) throw std::runtime_error(CannotBeRead(Sheet, Complaint));
    // A track without a FILE name counts as an empty name, so it differs from a named one and is
    // refused by the loop below.
    const std::string Named = TextOf(track_get_filename(cd_get_track(C.get(), 1)));
    for (int i = 2; i <= cd_get_ntrack(C.get()); ++i)
        if (TextOf(track_get_filename(cd_get_track(C.get(), i))) != Named)
            throw std::runtime_error("the CUE sheet " + Sheet +
                                     " names more than one file; give the files themselves");
    // Any folder in the FILE line is dropped: "rips/disc.wav" is looked for as disc.wav beside the
    // sheet.
    const fs::path Folder = fs::path(Sheet).parent_path(), File = fs::path(Named).filename();
    std::error_code Error;
    std::vector<fs::path> Candidates = {Folder / File};
    for (const char *Extension : {".flac", ".wav", ".FLAC", ".WAV"})
        Candidates.push_back(Folder / fs::path(File).replace_extension(Extension));
    // With an empty name the first candidate would be the folder itself and the others bare
    // extensions, so all are passed over and the error below is raised.
    for (const fs::path &P : Candidates)
        if (!File.empty() && fs::is_regular_file(P, Error)) return P.string();
    throw std::runtime_error("the CUE sheet " + Sheet + " names \"" + Named +
                             "\", which is not in its folder");
}

CueSheet ReadCueSheet(const std::string &Sheet, std::uint32_t Rate, std::uint64_t Frames) {
    return ParseCueSheet(CueText(ReadSheet(Sheet)), Sheet, Rate, Frames);
}

std::string TrackFileName(const CueTrack &T) {
    std::string Title;
    for (const char C : T.Title) {
        const auto B = static_cast<unsigned char>(C);
        // A "/" would make the title part of a folder path. Testing single bytes cannot harm a
        // UTF-8 title, as the bytes of its longer characters are all 0x80 or above.
        Title += C == '/' || B < 0x20 || B == 0x7F ? '_' : C;
    }
    while (!Title.empty() && Title.back() == ' ') Title.pop_back();
    std::string Name = (T.Number < 10 ? "0" : "") + std::to_string(T.Number);
    if (!Title.empty()) Name += " " + Title;
    // Cut at a character's first byte, so that no character is left half.
    const std::size_t Room = LongestName - 4;
    if (Name.size() > Room) {
        // Name[At] is the first byte to go, at 251 once 4 are kept for ".mp3". If a three-byte
        // character fills 249 to 251, the loop steps back to 249 and the whole character is
        // dropped.
        std::size_t At = Room;
        while (At > 0 && (static_cast<unsigned char>(Name[At]) >> 6) == 2) --At;
        Name.resize(At);
    }
    return Name + ".mp3";
}
