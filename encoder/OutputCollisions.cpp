/*
 * Turns the sources and outputs of the plan into nodes, each with its file id, where the file
 * exists, and its normalised name, pairs the nodes that stand for one file, and reads those pairs
 * as collisions between entries. Two nodes pair by equal ids or by equal names after the folding
 * that the probe reports. Names are grouped by a fully folded form first, so the probe, which may
 * write into a folder, runs only for groups whose spellings differ. Entries that repeat an earlier
 * one are found before the pairs are judged, as they would otherwise collide with it.
 */
#include "OutputCollisions.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

using TFileId = std::pair<dev_t, ino_t>;

// A source or an output as the rule sees it.
struct TNode {
    std::size_t Entry = 0;
    bool Output = false;
    std::optional<TFileId> Id;      // where the file exists
    std::string Folder;             // the nearest existing folder, links resolved
    std::vector<std::string> Rest;  // the components below it, the name last
    std::string Whole;              // Folder and Rest as one name
    std::string Loose;              // Whole with every letter folded: equal for any two that may be one
};

bool IsFolder(const fs::path &P) {
    struct stat Info {};
    return ::stat(P.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

// With only `/music` there, `/music/new/a.mp3` gives Folder `/music` and Rest `new`, `a.mp3`, so
// an output whose folder is still to be made can be compared too.
TNode MakeNode(const std::string &Path, std::size_t Entry, bool Output) {
    TNode Node;
    Node.Entry = Entry;
    Node.Output = Output;
    struct stat Info {};
    // stat follows links, so a link and its target get one id; a path that leads to no file gets
    // none and is matched by name alone.
    if (::stat(Path.c_str(), &Info) == 0) Node.Id = TFileId{Info.st_dev, Info.st_ino};
    std::error_code Error;
    const fs::path Absolute = fs::absolute(Path, Error).lexically_normal();
    Node.Rest.push_back(Absolute.filename().string());
    fs::path Folder = Absolute.parent_path();
    // The climb ends at the root at the latest, where no relative part is left. Each name goes in
    // at the front, which keeps Rest in path order.
    while (!IsFolder(Folder) && Folder.has_relative_path()) {
        Node.Rest.insert(Node.Rest.begin(), Folder.filename().string());
        Folder = Folder.parent_path();
    }
    const fs::path Real = fs::canonical(Folder, Error);
    Node.Folder = (Error ? Folder : Real).string();
    Node.Whole = Node.Folder;
    // A key for comparing, not a path to open: directly under the root it starts with two slashes,
    // the same for every node there.
    for (const std::string &Part : Node.Rest) Node.Whole += "/" + Part;
    // Both kinds of letters are folded whatever the folder does. A group may thus be too wide,
    // which the exact names correct later, but does not miss a pair that differs in case.
    Node.Loose = FoldedName(Node.Whole, {true, true});
    return Node;
}

// The exact names of nodes that may be one, each folder probed once.
class TExactNames {
public:
    explicit TExactNames(const TCaseProbe &Probe) : FProbe(Probe) {}

    // Components that do not exist yet are folded as the nearest existing folder folds, since
    // there is nothing of their own to probe.
    std::string Of(const TNode &Node) {
        const TCaseFolding Folding = FoldingOf(Node.Folder, Node.Output);
        std::string Name = FolderName(Node.Folder, Folding);
        for (const std::string &Part : Node.Rest) Name += "/" + FoldedName(Part, Folding);
        return Name;
    }

private:
    TCaseFolding FoldingOf(const std::string &Folder, bool MayWrite) {
        // MayWrite belongs to the key because a probe that may not write can have less to go by in
        // the same folder.
        const auto Key = std::make_pair(Folder, MayWrite);
        if (const auto It = FFoldings.find(Key); It != FFoldings.end()) return It->second;
        return FFoldings[Key] = FProbe(Folder, MayWrite);
    }

    // A folder that folds case is reached by any spelling of the names below the root of its
    // file system, which folds them all alike.
    static std::string FolderName(const std::string &Folder, TCaseFolding Folding) {
        if (!Folding.Any()) return Folder;
        struct stat Info {};
        if (::stat(Folder.c_str(), &Info) != 0) return Folder;
        fs::path Top = Folder;
        std::vector<std::string> Below;
        // For `/media/stick/Music/New` with a file system mounted at `/media/stick`, the climb
        // stops there as the parent's device differs. Only `Music` and `New` are folded, giving
        // `/media/stick/music/new`.
        for (struct stat Up{}; Top.has_relative_path(); Top = Top.parent_path()) {
            if (::stat(Top.parent_path().c_str(), &Up) != 0 || Up.st_dev != Info.st_dev) break;
            Below.insert(Below.begin(), Top.filename().string());
        }
        std::string Name = Top.string();
        for (const std::string &Part : Below) Name += "/" + FoldedName(Part, Folding);
        return Name;
    }

    const TCaseProbe &FProbe;
    std::map<std::pair<std::string, bool>, TCaseFolding> FFoldings;
};

// Which pairs of nodes name one file.
std::set<std::pair<std::size_t, std::size_t>> SameFiles(const std::vector<TNode> &Nodes,
                                                        const TCaseProbe &Probe) {
    std::set<std::pair<std::size_t, std::size_t>> Same;
    auto AddGroups = [&](const auto &Groups) {
        // Members were added in rising order, so each pair has its lower node first, which the
        // lookup in FindCollisions relies on. The set drops a pair that both tests find.
        for (const auto &[Key, Members] : Groups)
            for (std::size_t A = 0; A < Members.size(); ++A)
                for (std::size_t B = A + 1; B < Members.size(); ++B) Same.emplace(Members[A], Members[B]);
    };
    std::map<TFileId, std::vector<std::size_t>> ById;
    std::map<std::string, std::vector<std::size_t>> ByLoose;
    for (std::size_t I = 0; I < Nodes.size(); ++I) {
        if (Nodes[I].Id) ById[*Nodes[I].Id].push_back(I);
        ByLoose[Nodes[I].Loose].push_back(I);
    }
    AddGroups(ById);
    TExactNames Exact(Probe);
    for (const auto &[Loose, Members] : ByLoose) {
        if (Members.size() < 2) continue;
        const std::string &FirstWhole = Nodes[Members[0]].Whole;  // clang 14 captures no binding
        // Names spelt alike are one under any folding, so such a group needs no probe.
        const bool Spelt = std::all_of(Members.begin(), Members.end(),
                                       [&](std::size_t I) { return Nodes[I].Whole == FirstWhole; });
        std::map<std::string, std::vector<std::size_t>> ByName;
        // `Song.mp3` and `song.MP3` in one folder share a Loose group; they stay together here
        // only if the folder folds ASCII letters.
        for (const std::size_t I : Members) ByName[Spelt ? Nodes[I].Whole : Exact.Of(Nodes[I])].push_back(I);
        AddGroups(ByName);
    }
    return Same;
}

std::string Listed(const std::vector<std::size_t> &Entries, const std::vector<TPlannedOutput> &Plan) {
    std::string Text;
    for (const std::size_t I : Entries)
        Text += (Text.empty() ? "" : ", ") + (Plan[I].Label.empty() ? Plan[I].Source : Plan[I].Label);
    return Text;
}

std::string Reason(TCollisionKind Kind, const TPlannedOutput &Entry, const std::string &Others) {
    switch (Kind) {
        case TCollisionKind::OwnSource:
            return "the output " + Entry.Output + " would be the source itself";
        case TCollisionKind::OverwritesSource:
            return "its output " + Entry.Output + " would overwrite the source " + Others;
        case TCollisionKind::Overwritten:
            return "it would be overwritten by the output of " + Others;
        case TCollisionKind::SharedOutput:
            return "its output " + Entry.Output + " is also the output of " + Others;
        case TCollisionKind::Repeated:
            return "named twice, as " + Others;
    }
    return {};
}

}  // namespace

std::vector<TCollision> FindCollisions(const std::vector<TPlannedOutput> &Plan, const TCaseProbe &Probe) {
    std::vector<TNode> Nodes;
    // SIZE_MAX marks an entry that writes nothing; its source is still a node, as another entry's
    // output may overwrite it.
    std::vector<std::size_t> SourceNode(Plan.size()), OutputNode(Plan.size(), SIZE_MAX);
    for (std::size_t I = 0; I < Plan.size(); ++I) {
        SourceNode[I] = Nodes.size();
        Nodes.push_back(MakeNode(Plan[I].Source, I, false));
        if (Plan[I].Output.empty()) continue;
        OutputNode[I] = Nodes.size();
        Nodes.push_back(MakeNode(Plan[I].Output, I, true));
    }
    const auto Same = SameFiles(Nodes, Probe);
    auto IsSame = [&](std::size_t A, std::size_t B) {
        return A == B || Same.count({std::min(A, B), std::max(A, B)}) != 0;
    };

    // An entry that repeats an earlier one is that job named twice, not a second job; two parts
    // of one source (tracks of an image) are two jobs, even where they get one name.
    std::vector<std::optional<std::size_t>> Repeats(Plan.size());
    // Only entries that are no repeats themselves are matched, so of three equal entries 0, 1 and
    // 2 both later ones point to 0.
    for (std::size_t J = 0; J < Plan.size(); ++J)
        for (std::size_t I = 0; I < J && OutputNode[J] != SIZE_MAX; ++I)
            if (!Repeats[I] && OutputNode[I] != SIZE_MAX && Plan[I].Part == Plan[J].Part &&
                IsSame(SourceNode[I], SourceNode[J]) && IsSame(OutputNode[I], OutputNode[J])) {
                Repeats[J] = I;
                break;
            }

    // The key order gives the promised result order: by entry, then by the order of the
    // enumerators in TCollisionKind.
    std::map<std::pair<std::size_t, TCollisionKind>, std::set<std::size_t>> Found;
    for (const auto &[A, B] : Same) {
        const TNode &X = Nodes[A], &Y = Nodes[B];
        if (Repeats[X.Entry] || Repeats[Y.Entry]) continue;
        if (X.Entry == Y.Entry) {
            // Indexing alone creates the finding; its set of others stays empty.
            Found[{X.Entry, TCollisionKind::OwnSource}];
            continue;
        }
        if (!X.Output && !Y.Output) continue;  // one file read twice
        // With `a.wav` to `b.wav` as entry 0 and `b.wav` to `b.wav` as entry 1, the outputs are
        // one file but also entry 1's source. Entry 0 is then told OverwritesSource, entry 1
        // OwnSource and Overwritten, and neither SharedOutput.
        if (X.Output && Y.Output) {
            // Where one of them writes over a source, that is what is said.
            if (IsSame(A, SourceNode[Y.Entry]) || IsSame(B, SourceNode[X.Entry])) continue;
            Found[{X.Entry, TCollisionKind::SharedOutput}].insert(Y.Entry);
            Found[{Y.Entry, TCollisionKind::SharedOutput}].insert(X.Entry);
            continue;
        }
        // Exactly one of the two is an output here, the other cases having left the loop body
        // above.
        const TNode &Writer = X.Output ? X : Y, &Read = X.Output ? Y : X;
        Found[{Writer.Entry, TCollisionKind::OverwritesSource}].insert(Read.Entry);
        Found[{Read.Entry, TCollisionKind::Overwritten}].insert(Writer.Entry);
    }
    // Pairs that touch a repeat were skipped, so this is the only finding it gets.
    for (std::size_t J = 0; J < Plan.size(); ++J)
        if (Repeats[J]) Found[{J, TCollisionKind::Repeated}].insert(*Repeats[J]);

    std::vector<TCollision> Collisions;
    for (const auto &[Key, Others] : Found) {
        const std::vector<std::size_t> List(Others.begin(), Others.end());
        Collisions.push_back(
            {Key.first, Key.second, List, Reason(Key.second, Plan[Key.first], Listed(List, Plan))});
    }
    return Collisions;
}
