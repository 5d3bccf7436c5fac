#include "Plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "AudioReader.h"
#include "Classes.h"
#include "ExitStatus.h"
#include "FolderCase.h"
#include "Folders.h"
#include "OutputCollisions.h"
#include "OutputNames.h"
#include "PartLock.h"
#include "Tags.h"
#include "TempFile.h"

namespace fs = std::filesystem;

namespace {

// The bytes of standard input in a file, so that they can be measured and read like any other.
std::shared_ptr<TTempFile> CopyStandardInput() {
    std::shared_ptr<TTempFile> Copy = TTempFile::Scratch("brisola-cli-", "standard input");
    TFileStream Out(Copy->Path(), fmCreate);
    char Buffer[1 << 16];
    for (;;) {
        const ssize_t Got = ::read(STDIN_FILENO, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0)
            throw std::runtime_error("cannot read standard input: " + std::string(std::strerror(errno)));
        if (Got == 0) return Copy;
        // A short write counts as a failure, so that a cut copy cannot pass for the whole input.
        if (Out.Write(Buffer, static_cast<std::uint32_t>(Got)) != static_cast<std::uint32_t>(Got))
            throw std::runtime_error("cannot copy standard input to " + Copy->Path() + ": " +
                                     std::strerror(errno));
    }
}

// The names of a list, each ended by End (the last one need not be); empty names are none.
void ReadList(const std::string &Name, char End, const std::function<void(const std::string &)> &Each) {
    const bool Standard = Name == "-";
    const int Fd = Standard ? STDIN_FILENO : ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string Shown = Standard ? "standard input" : Name;
    if (Fd < 0) throw std::runtime_error("cannot read the list " + Shown + ": " + std::strerror(errno));
    std::string Text;
    char Buffer[1 << 16];
    for (;;) {
        const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR) continue;
        if (Got <= 0) {
            const int Error = errno;
            if (!Standard) ::close(Fd);
            if (Got < 0)
                throw std::runtime_error("cannot read the list " + Shown + ": " + std::strerror(Error));
            break;
        }
        Text.append(Buffer, static_cast<std::size_t>(Got));
    }
    // Each name handed on as it is cut out: a million names are not held twice.
    for (std::size_t Start = 0; Start < Text.size();) {
        std::size_t Stop = Text.find(End, Start);
        if (Stop == std::string::npos) Stop = Text.size();
        if (Stop > Start) Each(Text.substr(Start, Stop - Start));
        Start = Stop + 1;
    }
}

std::string Lowered(std::string S) {
    for (char &C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return S;
}

// Asked just for files found in folders; with --raw a file named directly is taken whatever its
// extension. The match is exact and in lower case.
bool IsRawName(const fs::path &P) {
    const std::string Ext = P.extension().string();
    return Ext == ".raw" || Ext == ".pcm";
}

class Planner {
public:
    explicit Planner(const ConverterOptions &O) : FO(O) {}

    Plan Make() {
        for (const std::string &Arg : FO.Files) Argument(Arg);
        if (!FO.FilesFrom.empty())
            ReadList(FO.FilesFrom, FO.NullSeparated ? '\0' : '\n',
                     [this](const std::string &Name) { Argument(Name); });
        CutToShare();
        for (const Candidate &C : FCandidates) {
            FPosition = FNextPosition++;
            FSource = C.Path;
            FWalked = C.Walked;
            if (const auto It = FAcrossShares.find(C.Path); It != FAcrossShares.end()) {
                Refuse(C.Path, It->second);
                Pend(C.Path, C.Path, "");
                continue;
            }
            File(C.Path, C.Relative);
        }
        Judge();
        std::stable_sort(FRefused.begin(), FRefused.end(),
                         [](const auto &A, const auto &B) { return A.first < B.first; });
        for (auto &[Position, R] : FRefused) FPlan.Refused.push_back(std::move(R));
        return std::move(FPlan);
    }

private:
    struct Candidate {
        std::string Path;
        std::string Relative;  // kept below --output-dir (a string: a path's parts cost more at a million)
        std::string Folded;    // the path folded (./, //, ..) when that differs from it: Key() tells
                               // the same name written twice
        bool Walked = false;   // found by -r, not named
        const std::string &Key() const { return Folded.empty() ? Path : Folded; }
    };

    void Argument(const std::string &Arg) {
        if (Arg == "-") {
            FPosition = FNextPosition++;
            const auto Copy = CopyStandardInput();
            FPlan.Keep = Copy;
            FSource = Copy->Path();
            FWalked = false;
            const std::string Output = FO.Output.empty() ? "-" : FO.Output;
            Pend(Copy->Path(), "standard input", Recognised(Copy->Path(), "standard input") ? Output : "");
            return;
        }
        struct stat Info {};
        if (FO.Recursive && ::stat(Arg.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode)) return Folder(Arg);
        Candidates(Arg, fs::path(Arg).filename());  // missing, or a folder without -r: refused in its share
    }

    void Candidates(const std::string &Path, const fs::path &Relative, bool Walked = false) {
        std::string Folded = fs::path(Path).lexically_normal().string();
        if (Folded == Path) Folded.clear();
        Touch(Path);
        FCandidates.push_back({Path, FO.Base.empty() ? Relative.string() : BelowBase(Path).string(),
                               std::move(Folded), Walked});
    }

    // --base: the source's path below BASE, which its output keeps below --output-dir. Judged by
    // the names alone (./, .., // folded), the same on every machine and in every share.
    fs::path BelowBase(const std::string &Path) const {
        std::error_code Error;
        const fs::path Below = fs::absolute(Path, Error)
                                   .lexically_normal()
                                   .lexically_relative(fs::absolute(FO.Base, Error).lexically_normal());
        if (Below.empty() || Below == "." || *Below.begin() == "..")
            throw UsageError(Path + " is not below --base " + FO.Base);
        return Below;
    }

    // Each name once, first come first kept; with --shard in byte order, cut to the share.
    void CutToShare() {
        std::vector<Candidate> Kept;
        if (FO.Shard.Whole()) {
            std::set<std::string> Seen;
            for (Candidate &C : FCandidates)
                if (Seen.insert(C.Key()).second) Kept.push_back(std::move(C));
            return void(FCandidates = std::move(Kept));
        }
        // Sorted, the first of equal names kept (the sort is stable): no set of a million names.
        std::stable_sort(FCandidates.begin(), FCandidates.end(),
                         [](const Candidate &A, const Candidate &B) { return A.Key() < B.Key(); });
        for (Candidate &C : FCandidates)
            if (Kept.empty() || Kept.back().Key() != C.Key()) Kept.push_back(std::move(C));
        FCandidates.clear();
        FCandidates.shrink_to_fit();
        JudgeAcrossShares(Kept);
        FCandidates.clear();
        for (std::size_t i = FO.Shard.K - 1; i < Kept.size(); i += FO.Shard.N)
            FCandidates.push_back(std::move(Kept[i]));
    }

    // Collisions between shares, judged over the whole list before the cut, so that every
    // member fails the same way in whichever share holds it: outputs by their names alone (no
    // file of the list is opened); only entries whose output or source names may be one, every
    // letter folded, go to the full rule, and only those of them that exist.
    void JudgeAcrossShares(const std::vector<Candidate> &All) {
        std::vector<std::pair<std::size_t, std::size_t>> Keys;  // (hash of a folded name, entry)
        Keys.reserve(2 * All.size());
        const std::hash<std::string> Hash;
        const auto Folded = [](const std::string &Path) {
            std::error_code Error;
            return FoldedName(fs::absolute(Path, Error).lexically_normal().string(), {true, true});
        };
        for (std::size_t I = 0; I < All.size(); ++I) {
            Keys.emplace_back(Hash(Folded(All[I].Path)), I);
            Keys.emplace_back(Hash(Folded(OutputName(All[I].Path, All[I].Relative))), I);
        }
        std::sort(Keys.begin(), Keys.end());
        std::set<std::size_t> Suspects;
        for (std::size_t I = 0; I + 1 < Keys.size(); ++I)
            if (Keys[I].first == Keys[I + 1].first && Keys[I].second != Keys[I + 1].second)
                Suspects.insert({Keys[I].second, Keys[I + 1].second});
        if (Suspects.empty()) return;
        std::vector<TPlannedOutput> Planned;
        for (const std::size_t I : Suspects)
            if (Exists(All[I].Path))
                Planned.push_back({All[I].Path, OutputName(All[I].Path, All[I].Relative), All[I].Path});
        for (const TCollision &C : FindCollisions(Planned)) {
            if (C.Kind == TCollisionKind::Repeated || C.Kind == TCollisionKind::OwnSource) continue;
            std::string &Reason = FAcrossShares[Planned[C.Index].Source];
            Reason += (Reason.empty() ? "" : "; ") + C.Reason;
        }
    }

    // A name of the list that is no file is reported missing by its own share, as in one run; it
    // collides with nothing. Only the members of a suspected collision are looked at.
    static bool Exists(const std::string &Path) {
        struct stat Info {};
        return ::stat(Path.c_str(), &Info) == 0 || (errno != ENOENT && errno != ENOTDIR);
    }

    // Where a source's output goes, from the names alone.
    std::string OutputName(const std::string &Path, const fs::path &Relative) const {
        if (!FO.Output.empty()) return FO.Output;
        return FO.OutputDir.empty() ? Mp3Name(Path)
                                    : (fs::path(FO.OutputDir) / Mp3Name(Relative.string())).string();
    }

    void Folder(const std::string &Root) {
        FSource = Root;
        std::vector<fs::path> Found;
        std::error_code Error;
        for (fs::recursive_directory_iterator It(Root, Error), End; !Error && It != End; It.increment(Error))
            if (It->is_regular_file()) Found.push_back(It->path());
        if (Error) Refuse(Root, Error.message());
        std::sort(Found.begin(), Found.end());
        for (const fs::path &P : Found) {
            // Another run's temporary files come and go; counting them would move the shares.
            if (IsWorkFile(P.filename().string())) continue;
            if (FO.Raw ? !IsRawName(P) : !LooksLikeAudio(P)) continue;
            if (IsOwnOutputPlace(P)) continue;
            Candidates(P.string(), P.lexically_relative(Root), true);
        }
    }

    // Without --output-dir a walk writes x.mp3 beside x.wav, or with --name below x.wav's
    // folder: an MP3 file found there is where an output goes (this run's or an earlier one's),
    // not a source, or every second run over a folder would refuse both. Named on the command
    // line it is judged as a source.
    bool IsOwnOutputPlace(const fs::path &P) const {
        if (!FO.OutputDir.empty()) return false;
        std::string Extension = P.extension().string();
        for (char &C : Extension) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        return Extension == ".mp3";
    }

    static bool LooksLikeAudio(const fs::path &P) {
        try {
            return ReadAudioFile(P.string()).Wave;
        } catch (const EUnreadableKind &) {
            return false;  // a picture or an archive beside the music
        } catch (const std::exception &) {
            return true;  // unreadable: File reports it
        }
    }

    void File(const std::string &Path, const fs::path &Relative) {
        struct stat Info {};
        if (::stat(Path.c_str(), &Info) != 0)
            return Refuse(Path, std::strerror(errno), IsTemporaryError(errno));
        if (S_ISDIR(Info.st_mode)) return Refuse(Path, "is a folder; use -r to convert the files in it");
        if (!S_ISREG(Info.st_mode)) return Refuse(Path, "not a regular file");
        // A file refused as an input is still one that no output may overwrite.
        if (::access(Path.c_str(), R_OK) != 0) {
            Refuse(Path, std::strerror(errno), IsTemporaryError(errno));
            return Pend(Path, Path, "");
        }
        if (!FO.NoCue && !FO.Raw && IsCueSheetName(Path)) return SheetArgument(Path, Relative);
        if (FO.NoCue && !FO.Raw && IsCueSheetName(Path)) {
            std::string Image;
            try {
                Image = " (" + ImageOfSheet(Path) + ")";
            } catch (const std::exception &) {
                // the sheet names no image to point to: the message stands without it
            }
            Refuse(Path, "is a CUE sheet; with --no-cue give the image itself" + Image +
                             " to convert it as one file");
            return Pend(Path, Path, "");
        }
        if (!Recognised(Path, Path)) return Pend(Path, Path, "");
        if (!FO.NoCue && !FO.Raw && Image(Path, Relative)) return;
        if (!FO.Name) return Pend(Path, Path, OutputName(Path, Relative));
        try {
            Pend(Path, Path, NamedOutput(Path));
        } catch (const std::exception &E) {
            Refuse(Path, E.what());
            Pend(Path, Path, "");
        }
    }

    // A .cue file given: the tracks of the image it names, by this sheet.
    void SheetArgument(const std::string &Sheet, const fs::path &Relative) {
        std::string ImagePath;
        try {
            ImagePath = ImageOfSheet(Sheet);
        } catch (const std::exception &E) {
            return Refuse(Sheet, E.what());
        }
        Touch(ImagePath);
        FSource = ImagePath;
        if (!Recognised(ImagePath, ImagePath)) return Pend(ImagePath, ImagePath, "");
        Image(ImagePath, Relative.parent_path() / fs::path(ImagePath).filename(), Sheet);
    }

    // A disc image with a CUE sheet (the given one, else the one found): a job for each of its
    // tracks. False when it has none.
    bool Image(const std::string &Path, const fs::path &Relative, const std::string &Given = "") {
        const std::vector<std::string> Beside =
            Given.empty() ? CueSheetsBeside(Path) : std::vector<std::string>{};
        for (const std::string &S : Beside) Touch(S);
        std::optional<CueSheet> Sheet;
        try {
            const TWaveFormat F = ReadAudioFile(Path);
            const std::uint64_t Frames = F.BlockAlign ? F.DataSize / F.BlockAlign : 0;
            Sheet = Given.empty() ? FindCueSheet(Path, F.Kind, F.SampleRate, Frames)
                                  : ReadCueSheet(Given, F.SampleRate, Frames);
            // The last track ends with the image, and where that is must be known beforehand.
            if (Sheet && !F.LengthKnown)
                throw std::runtime_error("has a CUE sheet (" + Sheet->From +
                                         "), but does not state its length, so its tracks cannot be cut; "
                                         "use --no-cue to convert it as one file");
        } catch (const std::exception &E) {
            Refuse(Path, E.what());
            Pend(Path, Path, "");
            return true;
        }
        if (!Sheet) return false;
        // Several sheets, the one taken not of the image's name: the first in name order that
        // names the image, which the user may not have meant.
        if (Beside.size() > 1 && std::find(Beside.begin(), Beside.end(), Sheet->From) != Beside.end() &&
            Lowered(fs::path(Sheet->From).stem().string()) != Lowered(fs::path(Path).stem().string()))
            FPlan.Warnings.push_back(Path + ": cut by " + Sheet->From + ", one of " +
                                     std::to_string(Beside.size()) +
                                     " CUE sheets beside it, not of its own name; give the sheet to use as "
                                     "the input to choose another");
        if (!FO.Output.empty()) {
            Refuse(Path,
                   "has a CUE sheet of " + std::to_string(Sheet->Tracks.size()) + " tracks (" + Sheet->From +
                       "); -o names one output: use --output-dir, or --no-cue to convert it as one file");
            Pend(Path, Path, "");
            return true;
        }
        const fs::path Folder = FO.OutputDir.empty() ? fs::path(Path).parent_path()
                                                     : fs::path(FO.OutputDir) / Relative.parent_path();
        for (const CueTrack &T : Sheet->Tracks) {
            const std::string Label = Path + " track " + std::to_string(T.Number);
            std::string Output = (Folder / TrackFileName(T)).string();
            if (FO.Name) {
                try {
                    Output = NamedOutput(Path, &T);
                } catch (const std::exception &E) {
                    Refuse(Label, E.what());
                    Output.clear();
                }
            }
            Pend(Path, Label, Output, T);
        }
        return true;
    }

    // --name: the name the tags give (with the command line's fields over the source's, and a
    // track's over its image's), below --output-dir or beside the source.
    std::string NamedOutput(const std::string &Path, const CueTrack *Track = nullptr) const {
        TagOptions Options = FO.Tags;
        Options.Picture.clear();  // no part of a name
        TTagFields Source;
        if (Options.FromWave) {
            Source = ReadSourceTags(Path, ReadAudioFile(Path), Options.SourceCharset);
            if (Track) TakeTrackFields(Source, *Track);
        }
        const TTagFields Fields = MergedTags(Options, Source);
        const fs::path Folder = FO.OutputDir.empty() ? fs::path(Path).parent_path() : fs::path(FO.OutputDir);
        return (Folder / FO.Name->Render(Fields, fs::path(Path).stem().string(), FO.NameCharset)).string();
    }

    // Records the refusal itself when the answer is no, so callers just stop. With --raw the
    // content is not looked at, as headerless PCM has nothing to be recognised by.
    bool Recognised(const std::string &Path, const std::string &Label) {
        try {
            if (FO.Raw || ReadAudioFile(Path).Wave) return true;
            Refuse(Label, "not a known audio file; use --raw for headerless PCM");
        } catch (const std::exception &E) {
            Refuse(Label, AsLabelled(E.what(), Path, Label));
        }
        return false;
    }

    // A source and what it would write (nothing when refused), judged with all the others.
    void Pend(const std::string &Source, const std::string &Label, const std::string &Output,
              const std::optional<CueTrack> &Track = std::nullopt) {
        // A track is told by where it lies in the image: one sheet given twice repeats it.
        const std::string Part =
            Track ? std::to_string(Track->First) + "+" + std::to_string(Track->Frames) : std::string();
        FPending.push_back({Source, Output, Label, Part});
        Touch(Source);
        if (!Output.empty() && Output != "-") Touch(Output);
        FPendingPosition.push_back(FPosition);
        FPendingTrack.push_back(Track);
        FPendingWalked.push_back(FWalked);
    }

    // No output may be a source or another output: every member of a collision is refused,
    // before anything is written; the same job named twice is done once.
    void Judge() {
        std::vector<TPlannedOutput> Planned = FPending;
        for (TPlannedOutput &P : Planned)
            if (P.Output == "-") P.Output.clear();
        std::vector<TCollision> Collisions = FindCollisions(Planned);
        // A file a walk found that another source of the run writes is that source's output
        // (made by an earlier run), not a source: judged without it.
        std::set<std::size_t> Outputs;
        for (const TCollision &C : Collisions)
            if (C.Kind == TCollisionKind::Overwritten && FPendingWalked[C.Index]) Outputs.insert(C.Index);
        std::vector<std::size_t> Kept;  // of Planned, by their place in FPending
        for (std::size_t I = 0; I < Planned.size(); ++I)
            if (Outputs.count(I) == 0) Kept.push_back(I);
        if (!Outputs.empty()) {
            std::vector<TPlannedOutput> Rest;
            for (const std::size_t I : Kept) Rest.push_back(Planned[I]);
            Collisions = FindCollisions(Rest);
            for (TCollision &C : Collisions) C.Index = Kept[C.Index];
        }
        std::map<std::size_t, std::string> Reasons;
        std::set<std::size_t> Repeated;
        for (const TCollision &C : Collisions) {
            if (C.Kind == TCollisionKind::Repeated) {
                Repeated.insert(C.Index);
                continue;
            }
            std::string &Reason = Reasons[C.Index];
            Reason += (Reason.empty() ? "" : "; ") + C.Reason;
        }
        for (std::size_t I = 0; I < FPending.size(); ++I) {
            const TPlannedOutput &P = FPending[I];
            FPosition = FPendingPosition[I];
            FSource = P.Source;
            if (P.Output.empty() || Repeated.count(I) != 0 || Outputs.count(I) != 0) continue;
            if (const auto It = Reasons.find(I); It != Reasons.end()) {
                Refuse(P.Label, It->second);
                continue;
            }
            Add(P.Source, P.Label, P.Output, FPendingTrack[I]);
        }
    }

    void Add(const std::string &Source, const std::string &Label, const std::string &Output,
             const std::optional<CueTrack> &Track = std::nullopt) {
        if (Output != "-") {
            if (fs::exists(Output)) {
                if (fs::is_directory(Output)) return Refuse(Label, "the output " + Output + " is a folder");
                if (FO.SkipExisting)
                    return FPlan.Skipped.push_back({Source, Label, Output, Track, FPosition});
                if (!FO.Force) return Refuse(Label, Output + " exists; use --force to overwrite it");
            }
            const fs::path Parent = fs::path(Output).parent_path();
            if ((!FO.OutputDir.empty() || FO.Name) && !Parent.empty() && !FO.DryRun) {
                // An I/O error (of a folder's sync too) may pass on a later try.
                int Error = 0;
                if (const std::string Why = CreateFolders(Parent, &Error); !Why.empty())
                    return Refuse(Label, Why, IsTemporaryError(Error));
            }
        }
        FPlan.Jobs.push_back({Source, Label, Output, Track, FPosition});
    }

    void Touch(const std::string &Path) {
        if (FTouched.insert(Path).second) FPlan.Touched.push_back(Path);
    }

    void Refuse(const std::string &Label, const std::string &Message, bool Temporary = false) {
        FRefused.push_back({FPosition, Refusal{Label, Message, Temporary, FSource}});
    }

    const ConverterOptions &FO;
    std::vector<Candidate> FCandidates;
    Plan FPlan;
    std::vector<TPlannedOutput> FPending;
    std::vector<std::size_t> FPendingPosition;
    std::vector<std::optional<CueTrack>> FPendingTrack;     // of a disc image
    std::vector<bool> FPendingWalked;                       // found by -r
    std::vector<std::pair<std::size_t, Refusal>> FRefused;  // each at its input's place in the list
    std::size_t FPosition = 0, FNextPosition = 0;           // the input in hand, the next
    std::map<std::string, std::string> FAcrossShares;       // source -> why, by the whole list
    bool FWalked = false;                                   // the file in hand was found by -r
    std::string FSource;                                    // the file in hand, for its refusals
    std::set<std::string> FTouched;                         // FPlan.Touched, each name once
};

}  // namespace

std::string AsLabelled(std::string Message, const std::string &Source, const std::string &Label) {
    if (Source == Label) return Message;
    for (const std::string &Named : {"file \"" + Source + "\"", "\"" + Source + "\"", Source})
        for (std::size_t At; (At = Message.find(Named)) != std::string::npos;)
            Message.replace(At, Named.size(), Label);
    return Message;
}

std::string Mp3Name(std::string_view Path) { return AttachedOutputName(std::string(Path), ".mp3"); }

Plan MakePlan(const ConverterOptions &Options) { return Planner(Options).Make(); }
