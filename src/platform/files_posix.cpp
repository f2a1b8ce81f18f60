/*
 * Implements the file layer with POSIX calls: the single steps of a replacement, reading a whole
 * file, following symlinks and locking a folder. Failures travel as errno values, either returned
 * through ErrorOf or left in errno beside an empty optional, so cleanup must not overwrite errno
 * before it is read. FolderLock and LinkTarget work together: the lock is taken on the folder
 * where the file really lies, not where a link to it lies.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"

namespace velmar::platform {

namespace {

// Call it straight after the system call, while errno still belongs to it. A failure that left
// errno at 0 becomes EIO, since 0 would read as success.
int ErrorOf(bool ok) {
    return ok ? 0 : (errno ? errno : EIO);
}

int Descriptor(FileSystem::Handle file) {
    return static_cast<int>(file);
}

class PosixFileSystem final : public FileSystem {
  public:
    int CreateNew(const std::string& path, bool ownerOnly, Handle& file) override {
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        file = fd;
        return ErrorOf(fd >= 0);
    }

    int Write(Handle file, const std::string& bytes) override {
        // write may take only part of the bytes, so the loop goes on from `done`. An interrupted
        // call is repeated, and a write of nothing ends as EIO instead of looping forever.
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(Descriptor(file), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ErrorOf(false);
            if (n == 0) return EIO;
            done += static_cast<size_t>(n);
        }
        return 0;
    }

    int CopyOwner(Handle file, const std::string& of) override {
        struct stat old {};
        struct stat mine {};
        if (stat(of.c_str(), &old) != 0 || fstat(Descriptor(file), &mine) != 0)
            return ErrorOf(false);
        // Only where it differs: a user who is not root may not give files away.
        if (mine.st_uid == old.st_uid && mine.st_gid == old.st_gid) return 0;
        // On Linux a change of owner can clear the set-user-ID and set-group-ID bits, so the mode
        // has to be copied after the owner.
        return ErrorOf(fchown(Descriptor(file), old.st_uid, old.st_gid) == 0);
    }

    int CopyMode(Handle file, const std::string& of) override {
        struct stat old {};
        if (stat(of.c_str(), &old) != 0) return ErrorOf(false);
        // The mask drops the file type from st_mode and keeps the permissions with the set-ID and
        // sticky bits. Unlike the mode given to open, fchmod is not cut by the umask.
        return ErrorOf(fchmod(Descriptor(file), old.st_mode & 07777) == 0);
    }

    int Flush(Handle file) override { return ErrorOf(fsync(Descriptor(file)) == 0); }

    int Close(Handle file) override { return ErrorOf(close(Descriptor(file)) == 0); }

    int Read(const std::string& path, std::optional<std::string>& bytes) override {
        errno = 0;
        bytes = ReadWholeFile(path);
        // A missing file is a valid answer: `bytes` is empty and the result 0. Only other failures
        // return an error.
        return bytes || errno == ENOENT ? 0 : ErrorOf(false);
    }

    int Rename(const std::string& from, const std::string& to) override {
        return ErrorOf(rename(from.c_str(), to.c_str()) == 0);
    }

    int Remove(const std::string& path) override { return ErrorOf(unlink(path.c_str()) == 0); }

    int FlushFolder(const std::string& folder) override {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return ErrorOf(false);
        // Taken before the close, which could change errno.
        const int error = ErrorOf(fsync(fd) == 0);
        close(fd);
        return error;
    }
};

}  // namespace

FileSystem& SystemFileSystem() {
    static PosixFileSystem system;
    return system;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

std::string LinkTarget(const std::string& start) {
    std::string path = start;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // readlink adds no terminating NUL and cuts a long target silently. The spare byte makes a
        // cut visible: a result that fills the whole buffer is not used.
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) break;
        const std::string next(link.data(), static_cast<size_t>(n));
        // A relative target counts from the link's own folder: /etc/odbc.ini pointing to
        // conf/odbc.ini gives /etc/conf/odbc.ini. The hop limit ends a circle of links.
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    return path;
}

FolderLock::FolderLock(const std::string& path) {
    // Resolving the link first makes writers that reach one file by different paths wait for the
    // same lock.
    const std::string folder = FolderOf(LinkTarget(path));
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        problem_ = "adresář " + folder + " nelze otevřít (" + FileErrorText(errno) + ")";
        return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        problem_ = "adresář " + folder + " nelze zamknout (" + FileErrorText(errno) + ")";
        close(fd_);
        // -1 tells the destructor that there is nothing to unlock or close.
        fd_ = -1;
        return;
    }
}

FolderLock::~FolderLock() {
    if (fd_ < 0) return;
    // Unlocked on purpose: a forked child's copy of the descriptor would
    // otherwise keep the lock after the close.
    flock(fd_, LOCK_UN);
    close(fd_);
}

std::optional<bool> IsRegularFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return S_ISREG(st.st_mode);
}

int WriteAccess(const std::string& path, bool alsoRead) {
    return ErrorOf(access(path.c_str(), alsoRead ? R_OK | W_OK : W_OK) == 0);
}

}  // namespace velmar::platform
