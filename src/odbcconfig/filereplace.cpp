#include "odbcconfig/filereplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "odbcconfig/inifile.h"
#include "platform/platform.h"

namespace velmar {

namespace {

int g_failStep = 0;
int g_stepCount = 0;
unsigned g_tempCounter = 0;
std::function<void()> g_beforeCompare;

// One step of a replacement: the fault hook, then the call; false with errno
// set when it failed.
template <class Call>
bool Step(Call call) {
    ++g_stepCount;
    if (g_stepCount == g_failStep) {
        errno = EIO;
        return false;
    }
    return call();
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a write to `path` lands: the end of its chain of symlinks, which may
// name a file that does not exist yet.
std::string Target(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size()) break;
        const std::string next(link.data(), static_cast<size_t>(n));
        path = next.front() == '/' ? next : Folder(path) + "/" + next;
    }
    return path;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Failed(const std::string& what, int error) {
    return what + " (" + platform::FileErrorText(error) + ")";
}

// The temporary file's part: everything up to and including its rename.
// With `expected`, the target must still hold it (nothing: not exist) right
// before the rename; `changed` tells when it did not and nothing was renamed.
std::string WriteAndRename(const std::string& target, const std::string& bytes,
                           const std::optional<std::string>* expected, bool& changed) {
    const std::string folder = Folder(target);
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    const std::string base = target.substr(target.find_last_of('/') + 1);

    std::string temp;
    int fd = -1;
    // Made private, and given the old file's mode only once it holds the
    // bytes; a new file's mode comes from the umask.
    if (!Step([&] {
            do {
                temp = folder + "/." + base + ".velmar-" + std::to_string(getpid()) + "-" +
                       std::to_string(++g_tempCounter);
                fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          existed ? 0600 : 0666);
            } while (fd < 0 && errno == EEXIST);
            return fd >= 0;
        }))
        return Failed("dočasný soubor v adresáři " + folder + " nelze vytvořit", errno);

    // The steps in turn; the first that fails says why, and the rest are left out.
    std::string problem;
    auto step = [&](const std::string& what, auto call) {
        if (problem.empty() && !Step(call)) problem = Failed(what, errno);
    };
    step("zápis do " + temp, [&] { return WriteAll(fd, bytes); });
    if (existed) {
        struct stat mine {};
        if (fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid))
            step("vlastníka souboru " + target + " nelze zachovat",
                 [&] { return fchown(fd, old.st_uid, old.st_gid) == 0; });
        step("práva souboru " + target + " nelze zachovat",
             [&] { return fchmod(fd, old.st_mode & 07777) == 0; });
    }
    step("zápis do " + temp + " na disk", [&] { return fsync(fd) == 0; });
    // Closed in any case; the hook, when it fails this step, only reports it.
    const bool closed = close(fd) == 0;
    step("zápis do " + temp, [&] { return closed; });
    // The last moment to see another writer's change; one that comes between
    // this and the rename is lost, unless it took our lock.
    if (expected && problem.empty()) {
        if (g_beforeCompare) std::exchange(g_beforeCompare, nullptr)();
        step("soubor " + target + " nelze znovu přečíst", [&] {
            errno = 0;
            const std::optional<std::string> now = ReadFileBytes(target);
            if (!now && errno != ENOENT) return false;
            changed = now != *expected;
            return true;
        });
    }
    if (!changed)
        step("soubor " + target + " nelze nahradit",
             [&] { return rename(temp.c_str(), target.c_str()) == 0; });
    if (problem.empty() && !changed) return {};
    unlink(temp.c_str());
    return problem;
}

// Flushes the folder, so that the rename itself survives a crash.
bool SyncFolder(const std::string& folder) {
    int fd = -1;
    if (!Step([&] {
            fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return fd >= 0;
        }))
        return false;
    const bool synced = Step([&] { return fsync(fd) == 0; });
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

}  // namespace

Replacement ReplaceFile(const std::string& path, const std::string& bytes,
                        const std::optional<std::string>& previous) {
    const std::string target = Target(path);
    bool changed = false;
    if (std::string problem = WriteAndRename(target, bytes, &previous, changed); !problem.empty())
        return {false, problem};
    if (changed) return {true, {}};
    if (SyncFolder(Folder(target))) return {};
    std::string problem = Failed("adresář " + Folder(target) + " nelze zapsat na disk", errno);
    // The new file is in place but may not last: the old one goes back.
    const int failStep = g_failStep;
    g_failStep = 0;
    std::string undo;
    if (previous) {
        undo = WriteAndRename(target, *previous, nullptr, changed);
        if (undo.empty()) SyncFolder(Folder(target));
    } else if (unlink(target.c_str()) != 0) {
        undo = Failed("soubor " + target + " nelze odstranit", errno);
    }
    g_failStep = failStep;
    if (!undo.empty()) problem += "; původní obsah se nepodařilo vrátit: " + undo;
    return {false, problem};
}

FolderLock::FolderLock(const std::string& path) {
    const std::string folder = ReplacementFolder(path);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        problem_ = Failed("adresář " + folder + " nelze otevřít", errno);
        return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        problem_ = Failed("adresář " + folder + " nelze zamknout", errno);
        close(fd_);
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

std::string ReplacementFolder(const std::string& path) {
    return Folder(Target(path));
}

namespace filereplace_testing {

void FailStep(int n) {
    g_failStep = n;
    g_stepCount = 0;
}

int StepCount() {
    return g_stepCount;
}

void BeforeCompare(std::function<void()> action) {
    g_beforeCompare = std::move(action);
}

}  // namespace filereplace_testing

}  // namespace velmar
