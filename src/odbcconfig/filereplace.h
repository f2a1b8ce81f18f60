// Replacing a configuration file so that a reader sees the old file or the
// new one, never a part of either, a failure leaves the old one, and a change
// another writer made meanwhile is not overwritten.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmar {

struct Replacement {
    // The file no longer held `previous` just before the rename: another
    // writer changed it, and nothing was replaced.
    bool changedMeanwhile = false;
    // Why it failed, a Czech phrase for after a colon; "" when it did not.
    std::string problem;
};

// Replaces the file at `path` with `bytes`: a temporary file in the same
// folder, flushed to disk, renamed over the old one, and the folder flushed.
// A symlink is followed to the file it names, which keeps its owner and mode;
// a new file gets 0666 less the umask. `previous` is the content the change
// was made from (nothing when there was no file): the file is read again
// right before the rename and left alone when it differs, and it is put back
// should the folder fail to flush after the rename. When the replacement
// fails or is left out, the file is as it was and no temporary file is left.
Replacement ReplaceFile(const std::string& path, const std::string& bytes,
                        const std::optional<std::string>& previous);

// An exclusive lock on the folder that takes replacements of `path`, held
// from construction (which waits for it) to destruction. Every writer of
// this program takes it around reading and replacing a file; the driver
// manager and other tools take none, which is why ReplaceFile compares too.
class FolderLock {
  public:
    explicit FolderLock(const std::string& path);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // Why the lock could not be taken, a Czech phrase for after a colon; ""
    // when it is held.
    const std::string& problem() const { return problem_; }

  private:
    int fd_ = -1;
    std::string problem_;
};

// The folder that takes a replacement of `path`: the one of the file its
// symlinks lead to.
std::string ReplacementFolder(const std::string& path);

namespace filereplace_testing {
// Makes step `n` of the next replacements (1-based, counted from now: create
// the temporary file, write, owner, mode, flush, close, read the file again,
// rename, open the folder, flush it) fail with EIO; 0 switches the fault off.
void FailStep(int n);
// Steps taken since the last FailStep.
int StepCount();
// Runs `action` once, in the next replacement, right before the file is read
// again for the comparison: another writer's change at the worst moment.
void BeforeCompare(std::function<void()> action);
}  // namespace filereplace_testing

}  // namespace velmar
