// A file written under a temporary name beside its final one and renamed into place only when
// it is complete and on disk, so that no final name ever shows an incomplete file and an old
// file of that name stays as it was until the new one replaces it whole.
//
// Every temporary file that exists is listed in a table of this process that a signal handler
// may read: RemoveTemporariesNow empties it from there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Folders.h"
#include "PartLock.h"
#include "SysUtils.h"

// The final name existed and was not to be replaced.
class EFileExists : public EFCreateError {
    using EFCreateError::EFCreateError;
};

class TTempFile {
public:
    // Creates "<final name>.XXXXXX.part" in the final name's folder, with its lock file
    // (PartLock.h), the final name shortened when the whole would not fit the folder's
    // longest name. Raises EFCreateError
    // "Cannot create file \"<full final path>\". <system text>" when the folder refuses it.
    explicit TTempFile(const std::string &FinalName);
    // A scratch file "<Prefix>XXXXXX.part" in the system's temporary folder; Shown names it in
    // the create error.
    static std::unique_ptr<TTempFile> Scratch(const std::string &Prefix, const std::string &Shown);
    // Removes the file unless it was committed. One that cannot be removed stays listed in
    // LeftTemporaries.
    ~TTempFile();
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    const std::string &Path() const { return FPath; }
    const std::string &FinalName() const { return FFinal; }

    // Syncs the file, renames it to its final name and syncs the folder. Without Replace an
    // existing final name is kept and EFileExists raised. Any failure raises EFCreateError
    // naming the final file with the system's text (errno set to its error); the temporary
    // file is then still there, but for a failed sync of the folder, which comes after the
    // rename: the file is then removed from its final name again (it might not keep it through
    // a crash) and the error is "cannot sync folder <folder> after renaming <name> into it:
    // <system text>; the file is taken out again".
    void Commit(bool Replace);
    // Removes the file now. False when it cannot (errno says why); it then stays listed.
    bool Remove();

private:
    TTempFile() = default;
    void Created(int Fd, const std::string &Path, const std::string &Shown);
    std::string FFinal, FPath;
    PartLock FLock;  // tells later runs that this file's writer lives
    int FFd = -1;
    int FSlot = -1;  // in the table of temporaries
};

// Temporary files of this process that could not be removed, with the system's text.
struct TLeftFile {
    std::string Path, Reason;
};
std::vector<TLeftFile> LeftTemporaries();
// Takes them off the list once they have been reported.
void ForgetLeftTemporaries();

// For a signal handler (async-signal-safe): removes every temporary file of this process and
// calls Left with the name of each that cannot be removed. Gives the count of those.
int RemoveTemporariesNow(void (*Left)(const char *Path));
