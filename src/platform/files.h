// Files: reading one whole, and replacing one whole so that a reader sees
// the old file or the new one, never a part of either. The writer is written
// once (replace.cpp) on top of the calls of FileSystem, which each side of the
// platform layer provides; tests put a wrapper in front of them to break the
// calls they want broken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmar::platform {

// An error number of the C library (errno) in Czech, for a person.
std::string FileErrorText(int error);

// The whole file; nothing, with errno set, when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// The calls a replacement makes, one by one. Each returns 0 or the error as
// an errno value.
class FileSystem {
  public:
    // A file open for writing: a descriptor, or a Windows handle.
    using Handle = std::intptr_t;

    virtual ~FileSystem() = default;
    // Creates `path`, which must not exist yet; readable by its owner only
    // when `ownerOnly`, else as the umask allows.
    virtual int CreateNew(const std::string& path, bool ownerOnly, Handle& file) = 0;
    virtual int Write(Handle file, const std::string& bytes) = 0;
    // Gives `file` the owner (where it differs) and the mode of the file at
    // `of`; nothing to do where files have neither.
    virtual int CopyOwner(Handle file, const std::string& of) = 0;
    virtual int CopyMode(Handle file, const std::string& of) = 0;
    // Flushes to disk.
    virtual int Flush(Handle file) = 0;
    virtual int Close(Handle file) = 0;
    // The whole file, or nothing when it does not exist (0 returned).
    virtual int Read(const std::string& path, std::optional<std::string>& bytes) = 0;
    // Moves `from` over `to`, replacing it in one step.
    virtual int Rename(const std::string& from, const std::string& to) = 0;
    virtual int Remove(const std::string& path) = 0;
    // Flushes a folder's entries to disk, so that a rename in it lasts.
    virtual int FlushFolder(const std::string& folder) = 0;
};

// The operating system's.
FileSystem& SystemFileSystem();

// Forwards every call; a test overrides the ones it breaks.
class FileSystemWrapper : public FileSystem {
  public:
    explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
    int CreateNew(const std::string& path, bool ownerOnly, Handle& file) override {
        return target_.CreateNew(path, ownerOnly, file);
    }
    int Write(Handle file, const std::string& bytes) override { return target_.Write(file, bytes); }
    int CopyOwner(Handle file, const std::string& of) override {
        return target_.CopyOwner(file, of);
    }
    int CopyMode(Handle file, const std::string& of) override { return target_.CopyMode(file, of); }
    int Flush(Handle file) override { return target_.Flush(file); }
    int Close(Handle file) override { return target_.Close(file); }
    int Read(const std::string& path, std::optional<std::string>& bytes) override {
        return target_.Read(path, bytes);
    }
    int Rename(const std::string& from, const std::string& to) override {
        return target_.Rename(from, to);
    }
    int Remove(const std::string& path) override { return target_.Remove(path); }
    int FlushFolder(const std::string& folder) override { return target_.FlushFolder(folder); }

  private:
    FileSystem& target_;
};

// The file system replacements use: the system's, or for the life of a
// ScopedFileSystem the one it names. Not for threads that replace files
// while a test swaps it.
FileSystem& FileSystemInUse();
class ScopedFileSystem {
  public:
    explicit ScopedFileSystem(FileSystem& use);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

  private:
    FileSystem* previous_;
};

struct ReplaceOptions {
    // The content the new bytes were made from (nothing: there was no file).
    // The file is read again right before the rename and left alone when it
    // differs, and it is put back should the folder fail to flush after the
    // rename. Without it the file is replaced whatever it holds.
    const std::optional<std::string>* previous = nullptr;
};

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
// a new file gets 0666 less the umask. When the replacement fails or is left
// out, the file is as it was and no temporary file is left.
Replacement ReplaceWholeFile(const std::string& path, const std::string& bytes,
                             const ReplaceOptions& options = {});

// Where a write to `path` lands: the end of its chain of symlinks, which may
// name a file that does not exist yet.
std::string LinkTarget(const std::string& path);

// The folder of a path, "." for a bare name.
std::string FolderOf(const std::string& path);

// Whether `path` is a regular file: nothing, with errno set, when it cannot
// be looked at (ENOENT when it does not exist).
std::optional<bool> IsRegularFile(const std::string& path);

// --- POSIX only: unixODBC's ini files, which Windows keeps in its registry ---

// An exclusive lock on the folder that takes replacements of `path`, held
// from construction (which waits for it) to destruction. Every writer of
// this program takes it around reading and replacing a file; the driver
// manager and other tools take none, which is why ReplaceWholeFile compares too.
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

// 0 when this process may write `path` (and read it, with `alsoRead`), else
// the errno value of the refusal.
int WriteAccess(const std::string& path, bool alsoRead);

}  // namespace velmar::platform
