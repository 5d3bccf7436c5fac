// A compiled help file opened for reading: its objects (pages, pictures, style sheets, the
// contents and the index), the facts the compiler recorded about it and its context map.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct chmFile;

class ChmFile {
public:
    // Throws std::runtime_error when the file cannot be opened as a compiled help file.
    explicit ChmFile(const std::string &FileName);

    // The object at Path ("index.html", "/img/a.png"); absent when the file has none.
    std::optional<std::string> Read(const std::string &Path) const;
    bool Contains(const std::string &Path) const;
    // Paths of every ordinary object (no folders, no internal objects), each starting with "/".
    std::vector<std::string> Objects() const;

    const std::string &Title() const { return FTitle; }
    const std::string &DefaultTopic() const { return FDefaultTopic; }
    const std::string &ContentsFile() const { return FContentsFile; }
    const std::string &IndexFile() const { return FIndexFile; }
    // The topic a context number of the project's map leads to; absent when it leads nowhere.
    std::optional<std::string> ContextTopic(uint32_t Context) const;

private:
    struct Closer {
        void operator()(chmFile *File) const;
    };
    void ReadSystem();
    void FindSiteMaps();
    std::string MatchObject(const std::string &SourcePath) const;

    std::unique_ptr<chmFile, Closer> FFile;
    std::string FTitle, FDefaultTopic, FContentsFile, FIndexFile;
};

// "/a/b.html" for "a/b.html", "./a/../a/b.html" and "/a//b.html": one leading slash,
// no "." or ".." steps, no empty steps.
std::string NormalizeObjectPath(const std::string &Path);
