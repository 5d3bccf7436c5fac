/*
 * Reads a compiled help file through chm_lib. The constructor opens it, takes the recorded names
 * and title from the system object, and then fills in a missing contents or index file from the
 * list of objects. Object lookups pass through NormalizeObjectPath, so differently written paths
 * reach the same object. ContextTopic joins two internal tables to turn a number into a topic and
 * checks that the topic exists.
 */
#include "ChmFile.h"

#include <chm_lib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Lowest byte first: 34 12 gives 0x1234. The caller must make sure that At + Size lies within
// Data, and Size may be at most 4. The cast to unsigned char keeps bytes from 0x80 up from
// spreading their sign over the higher bits.
uint32_t ReadLe(const std::string &Data, std::size_t At, std::size_t Size) {
    uint32_t Value = 0;
    for (std::size_t I = 0; I < Size; ++I)
        Value |= static_cast<uint32_t>(static_cast<unsigned char>(Data[At + I])) << (8 * I);
    return Value;
}

// A zero-terminated string of Data starting at At.
std::string ZeroTerminated(const std::string &Data, std::size_t At) {
    // An offset read from the file may lie past the end and then gives an empty string; strnlen
    // likewise stops at the end of Data if no zero follows.
    if (At >= Data.size()) return {};
    return std::string(Data.c_str() + At, strnlen(Data.c_str() + At, Data.size() - At));
}

bool EndsWithNoCase(const std::string &S, const std::string &Suffix) {
    return S.size() >= Suffix.size() &&
           std::equal(Suffix.rbegin(), Suffix.rend(), S.rbegin(), [](char A, char B) {
               // std::tolower is undefined for negative values, which a plain char above 0x7F may
               // have.
               return std::tolower(static_cast<unsigned char>(A)) ==
                      std::tolower(static_cast<unsigned char>(B));
           });
}

// Called by chm_enumerate for one object at a time; Context is the vector that Objects passes in.
int CollectObject(chmFile *, chmUnitInfo *Info, void *Context) {
    auto &Paths = *static_cast<std::vector<std::string> *>(Context);
    const std::string Path = Info->path;
    const bool Folder = !Path.empty() && Path.back() == '/';
    // The compiler's own objects: "/#SYSTEM", "/$WWKeywordLinks/...", "/_#_README_#_".
    const bool Internal =
        Path.size() < 2 || Path[0] != '/' || Path[1] == '#' || Path[1] == '$' || Path.rfind("/_#_", 0) == 0;
    if (!Folder && !Internal) Paths.push_back(Path);
    return CHM_ENUMERATOR_CONTINUE;
}

}  // namespace

std::string NormalizeObjectPath(const std::string &Path) {
    std::vector<std::string> Steps;
    std::size_t Start = 0;
    // The bound includes the size so that the step behind the last separator is handled too; Start
    // then becomes size + 1 and ends the loop.
    while (Start <= Path.size()) {
        std::size_t End = Path.find_first_of("/\\", Start);
        if (End == std::string::npos) End = Path.size();
        const std::string Step = Path.substr(Start, End - Start);
        if (Step == "..") {
            // A ".." at the root is dropped, so a path cannot climb out of the file: "../../a.png"
            // gives "/a.png".
            if (!Steps.empty()) Steps.pop_back();
        } else if (!Step.empty() && Step != ".") {
            Steps.push_back(Step);
        }
        Start = End + 1;
    }
    std::string Result;
    for (const auto &Step : Steps) Result += "/" + Step;
    // Never empty, which lets Contains look at the last character without a test.
    return Result.empty() ? "/" : Result;
}

void ChmFile::Closer::operator()(chmFile *File) const { chm_close(File); }

ChmFile::ChmFile(const std::string &FileName) : FFile(chm_open(FileName.c_str())) {
    if (!FFile) throw std::runtime_error("not a compiled help file: " + FileName);
    // The order matters: FindSiteMaps fills in just those names that ReadSystem left empty.
    ReadSystem();
    FindSiteMaps();
}

std::optional<std::string> ChmFile::Read(const std::string &Path) const {
    chmUnitInfo Info{};
    const std::string Name = NormalizeObjectPath(Path);
    // chm_lib limits the length of an object's path, so longer names are refused before they reach
    // it.
    if (Name.size() > CHM_MAX_PATHLEN) return std::nullopt;
    if (chm_resolve_object(FFile.get(), Name.c_str(), &Info) != CHM_RESOLVE_SUCCESS) return std::nullopt;
    if (!Name.empty() && Name.back() == '/') return std::nullopt;
    std::string Data(static_cast<std::size_t>(Info.length), '\0');
    // An object of length zero exists and gives an empty string, which is distinct from the absent
    // result.
    if (Data.empty()) return Data;
    const auto Got = chm_retrieve_object(FFile.get(), &Info, reinterpret_cast<unsigned char *>(Data.data()),
                                         0, static_cast<LONGINT64>(Data.size()));
    // A partly retrieved object counts as absent, so callers do not get truncated data.
    if (Got != static_cast<LONGINT64>(Data.size())) return std::nullopt;
    return Data;
}

bool ChmFile::Contains(const std::string &Path) const {
    chmUnitInfo Info{};
    const std::string Name = NormalizeObjectPath(Path);
    return Name.size() <= CHM_MAX_PATHLEN && Name.back() != '/' &&
           chm_resolve_object(FFile.get(), Name.c_str(), &Info) == CHM_RESOLVE_SUCCESS;
}

std::vector<std::string> ChmFile::Objects() const {
    std::vector<std::string> Paths;
    chm_enumerate(FFile.get(), CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, CollectObject, &Paths);
    return Paths;
}

// The compiler's records: a 32-bit version, then (16-bit code, 16-bit length, bytes).
void ChmFile::ReadSystem() {
    const auto System = Read("/#SYSTEM");
    if (!System) return;
    std::size_t At = 4;
    // Code and length take 4 bytes, so a shorter remainder holds no record.
    while (At + 4 <= System->size()) {
        const uint32_t Code = ReadLe(*System, At, 2);
        const std::size_t Length = ReadLe(*System, At + 2, 2);
        // A record whose stated length runs past the end stops the reading; what was taken from
        // earlier records is kept.
        if (At + 4 + Length > System->size()) break;
        const std::string Text = ZeroTerminated(System->substr(At + 4, Length), 0);
        if (Code == 0) FContentsFile = Text;
        if (Code == 1) FIndexFile = Text;
        if (Code == 2) FDefaultTopic = Text;
        if (Code == 3) FTitle = Text;
        // The 4 bytes of code and length are added to the stated length: a record at 4 with length
        // 10 is followed by one at 18. Even an empty record moves on, so the loop ends.
        At += 4 + Length;
    }
}

// Files compiled without the records still carry their contents and index as objects.
void ChmFile::FindSiteMaps() {
    for (const auto &Path : Objects()) {
        // A recorded name takes precedence, and among several objects with the extension the first
        // one listed wins.
        if (FContentsFile.empty() && EndsWithNoCase(Path, ".hhc")) FContentsFile = Path;
        if (FIndexFile.empty() && EndsWithNoCase(Path, ".hhk")) FIndexFile = Path;
    }
}

// The compiler may record a topic by the path it had on the build machine; the object it
// means is the longest tail of that path that the file holds.
std::string ChmFile::MatchObject(const std::string &SourcePath) const {
    const std::string Path = NormalizeObjectPath(SourcePath);
    // Drops one leading step at a time. "C:\proj\html\a.htm" is tried as "/C:/proj/html/a.htm",
    // "/proj/html/a.htm", "/html/a.htm" and "/a.htm", and the first that exists is the longest.
    for (std::size_t Slash = 0; Slash != std::string::npos; Slash = Path.find('/', Slash + 1)) {
        const std::string Tail = Path.substr(Slash);
        if (Contains(Tail)) return Tail;
    }
    return {};
}

// The context map: 32-bit byte count, then (context number, offset into the string table).
std::optional<std::string> ChmFile::ContextTopic(uint32_t Context) const {
    const auto Map = Read("/#IVB");
    const auto Strings = Read("/#STRINGS");
    if (!Map || !Strings || Map->size() < 4) return std::nullopt;
    // The recorded count does not include its own 4 bytes, and the real size caps it if the table
    // is shorter.
    const std::size_t End = std::min<std::size_t>(Map->size(), 4 + ReadLe(*Map, 0, 4));
    // Entries are 8 bytes long: a count of 16 gives End 20 and entries at 4 and 12. An incomplete
    // last entry is skipped.
    for (std::size_t At = 4; At + 8 <= End; At += 8) {
        if (ReadLe(*Map, At, 4) != Context) continue;
        const std::string Topic = MatchObject(ZeroTerminated(*Strings, ReadLe(*Map, At + 4, 4)));
        // If the string leads to no object, the search goes on, since a later entry may carry the
        // same number.
        if (!Topic.empty()) return Topic;
    }
    return std::nullopt;
}
