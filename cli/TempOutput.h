// An output written under a temporary name in its own folder and renamed into place only when
// complete, so that no name ever shows an incomplete MP3. Until Commit the temporary file is
// removed with the object; nothing else is ever removed. While it exists its lock file (see
// PartLock.h) stands beside it.
#pragma once

#include <string>

#include "PartLock.h"

class TempOutput {
public:
    // Creates "<final>.XXXXXX.part" beside Final; raises "Cannot create file ..." when the
    // folder refuses it.
    explicit TempOutput(const std::string &Final);
    // For standard output: a temporary file in the system's temporary folder.
    static TempOutput ForStream();
    ~TempOutput();
    TempOutput(TempOutput &&Other) noexcept;
    TempOutput(const TempOutput &) = delete;
    TempOutput &operator=(const TempOutput &) = delete;
    TempOutput &operator=(TempOutput &&) = delete;

    const std::string &Path() const { return FPath; }
    // Renames the file to its final name. Without Replace an existing file of that name is kept
    // and the rename fails. Raises a message naming the final file and the system's reason.
    void Commit(bool Replace);
    // Copies the file to standard output; the file is removed with the object.
    void CopyToStandardOutput();

private:
    TempOutput() = default;
    std::string FFinal, FPath;
    bool FOwned = false;
    PartLock FLock;  // tells later runs that this part's writer lives
};
