#include "Plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "Classes.h"
#include "TempOutput.h"
#include "WaveReader.h"

namespace fs = std::filesystem;

namespace {

// The bytes of standard input in a file, so that they can be measured and read like any other.
std::shared_ptr<TempOutput> CopyStandardInput() {
    auto Copy = std::make_shared<TempOutput>(TempOutput::ForStream());
    TFileStream Out(Copy->Path(), fmCreate);
    char Buffer[1 << 16];
    for (;;) {
        const ssize_t Got = ::read(STDIN_FILENO, Buffer, sizeof Buffer);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0)
            throw std::runtime_error("cannot read standard input: " + std::string(std::strerror(errno)));
        if (Got == 0) return Copy;
        if (Out.Write(Buffer, static_cast<std::uint32_t>(Got)) != static_cast<std::uint32_t>(Got))
            throw std::runtime_error("cannot write " + Copy->Path() + ": " + std::strerror(errno));
    }
}

bool IsRawName(const fs::path &P) {
    const std::string Ext = P.extension().string();
    return Ext == ".raw" || Ext == ".pcm";
}

class Planner {
public:
    explicit Planner(const ConverterOptions &O) : FO(O) {}

    Plan Make() {
        for (const std::string &Arg : FO.Files) Argument(Arg);
        return std::move(FPlan);
    }

private:
    void Argument(const std::string &Arg) {
        if (Arg == "-") {
            const auto Copy = CopyStandardInput();
            FPlan.Keep = Copy;
            if (Recognised(Copy->Path(), "standard input"))
                Add(Copy->Path(), "standard input", FO.Output.empty() ? "-" : FO.Output);
            return;
        }
        struct stat Info {};
        if (::stat(Arg.c_str(), &Info) != 0) return Refuse(Arg, std::strerror(errno));
        if (S_ISDIR(Info.st_mode)) {
            if (!FO.Recursive) return Refuse(Arg, "is a folder; use -r to convert the files in it");
            return Folder(Arg);
        }
        File(Arg, fs::path(Arg).filename());
    }

    void Folder(const std::string &Root) {
        std::vector<fs::path> Found;
        std::error_code Error;
        for (fs::recursive_directory_iterator It(Root, Error), End; !Error && It != End; It.increment(Error))
            if (It->is_regular_file()) Found.push_back(It->path());
        if (Error) Refuse(Root, Error.message());
        std::sort(Found.begin(), Found.end());
        for (const fs::path &P : Found) {
            if (FO.Raw ? !IsRawName(P) : !LooksLikeWave(P)) continue;
            File(P.string(), P.lexically_relative(Root));
        }
    }

    static bool LooksLikeWave(const fs::path &P) {
        try {
            return ReadWaveFile(P.string()).Wave;
        } catch (const std::exception &) {
            return true;  // unreadable: File reports it
        }
    }

    void File(const std::string &Path, const fs::path &Relative) {
        struct stat Info {};
        if (::stat(Path.c_str(), &Info) != 0) return Refuse(Path, std::strerror(errno));
        if (!S_ISREG(Info.st_mode)) return Refuse(Path, "not a regular file");
        if (::access(Path.c_str(), R_OK) != 0) return Refuse(Path, std::strerror(errno));
        if (!Recognised(Path, Path)) return;
        std::string Output = FO.Output;
        if (Output.empty())
            Output = FO.OutputDir.empty() ? Mp3Name(Path)
                                          : (fs::path(FO.OutputDir) / Mp3Name(Relative.string())).string();
        Add(Path, Path, Output);
    }

    bool Recognised(const std::string &Path, const std::string &Label) {
        try {
            if (FO.Raw || ReadWaveFile(Path).Wave) return true;
            Refuse(Label, "not a WAVE file; use --raw for headerless PCM");
        } catch (const std::exception &E) {
            Refuse(Label, E.what());
        }
        return false;
    }

    void Add(const std::string &Source, const std::string &Label, const std::string &Output) {
        if (Output != "-") {
            std::error_code Error;
            const fs::path Key = fs::weakly_canonical(Output, Error);
            if (fs::exists(Output)) {
                if (Output == Source || fs::equivalent(Output, Source, Error))
                    return Refuse(Label, "the output " + Output + " would be the source itself");
                if (fs::is_directory(Output)) return Refuse(Label, "the output " + Output + " is a folder");
                if (!FO.Force) return Refuse(Label, Output + " exists; use --force to overwrite it");
            }
            const auto [It, New] = FOutputs.emplace(Key.string(), Label);
            if (!New) return Refuse(Label, "its output " + Output + " is also the output of " + It->second);
            const fs::path Parent = fs::path(Output).parent_path();
            if (!FO.OutputDir.empty() && !Parent.empty()) {
                fs::create_directories(Parent, Error);
                if (Error)
                    return Refuse(Label, "cannot create folder " + Parent.string() + ": " + Error.message());
            }
        }
        FPlan.Jobs.push_back({Source, Label, Output});
    }

    void Refuse(const std::string &Label, const std::string &Message) {
        FPlan.Refused.push_back({Label, Message});
    }

    const ConverterOptions &FO;
    Plan FPlan;
    std::map<std::string, std::string> FOutputs;
};

}  // namespace

std::string Mp3Name(std::string_view Path) { return fs::path(Path).replace_extension(".mp3").string(); }

Plan MakePlan(const ConverterOptions &Options) { return Planner(Options).Make(); }
