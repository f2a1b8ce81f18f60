#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/platform.h"

namespace velmar::platform {

namespace {

FileSystem* g_inUse = nullptr;

std::string Failed(const std::string& what, int error) {
    return what + " (" + FileErrorText(error) + ")";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary file's part: everything up to and including its rename.
// With `expected`, the target must still hold it (nothing: not exist) right
// before the rename; `changed` tells when it did not and nothing was renamed.
std::string WriteAndRename(FileSystem& fs, const std::string& target, const std::string& bytes,
                           const std::optional<std::string>* expected, bool& changed) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(target);
    const bool existed = IsRegularFile(target).has_value();

    std::string temp;
    FileSystem::Handle file{};
    int error = 0;
    // Made private, and given the old file's mode only once it holds the
    // bytes; a new file's mode comes from the umask.
    do {
        temp = folder + "/." + BaseName(target) + ".velmar-" + std::to_string(ProcessId()) + "-" +
               std::to_string(counter.fetch_add(1) + 1);
        error = fs.CreateNew(temp, existed, file);
    } while (error == EEXIST);
    if (error) return Failed("dočasný soubor v adresáři " + folder + " nelze vytvořit", error);

    // The calls in turn; the first that fails says why, and the rest are left out.
    std::string problem;
    auto step = [&](const std::string& what, auto call) {
        if (!problem.empty()) return;
        if (const int failed = call()) problem = Failed(what, failed);
    };
    step("zápis do " + temp, [&] { return fs.Write(file, bytes); });
    if (existed) {
        step("vlastníka souboru " + target + " nelze zachovat",
             [&] { return fs.CopyOwner(file, target); });
        step("práva souboru " + target + " nelze zachovat",
             [&] { return fs.CopyMode(file, target); });
    }
    step("zápis do " + temp + " na disk", [&] { return fs.Flush(file); });
    // Closed in any case.
    const int closed = fs.Close(file);
    step("zápis do " + temp, [&] { return closed; });
    // The last moment to see another writer's change; one that comes between
    // this and the rename is lost, unless it took our lock.
    if (expected)
        step("soubor " + target + " nelze znovu přečíst", [&] {
            std::optional<std::string> now;
            const int failed = fs.Read(target, now);
            if (!failed) changed = now != *expected;
            return failed;
        });
    if (!changed)
        step("soubor " + target + " nelze nahradit", [&] { return fs.Rename(temp, target); });
    if (problem.empty() && !changed) return {};
    fs.Remove(temp);
    return problem;
}

}  // namespace

FileSystem& FileSystemInUse() {
    return g_inUse ? *g_inUse : SystemFileSystem();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& use) : previous_(std::exchange(g_inUse, &use)) {}

ScopedFileSystem::~ScopedFileSystem() {
    g_inUse = previous_;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

Replacement ReplaceWholeFile(const std::string& path, const std::string& bytes,
                             const ReplaceOptions& options) {
    FileSystem& fs = FileSystemInUse();
    const std::string target = LinkTarget(path);
    const std::string folder = FolderOf(target);
    bool changed = false;
    if (std::string problem = WriteAndRename(fs, target, bytes, options.previous, changed);
        !problem.empty())
        return {false, problem};
    if (changed) return {true, {}};
    const int error = fs.FlushFolder(folder);
    if (!error) return {};
    std::string problem = Failed("adresář " + folder + " nelze zapsat na disk", error);
    // Without the comparison the caller has no old content to go back to.
    if (!options.previous) return {false, problem};
    // The new file is in place but may not last: the old one goes back, by
    // the system's own calls (a test's broken ones would break the undo too).
    FileSystem& system = SystemFileSystem();
    std::string undo;
    if (*options.previous) {
        undo = WriteAndRename(system, target, **options.previous, nullptr, changed);
        if (undo.empty()) system.FlushFolder(folder);
    } else if (const int failed = system.Remove(target)) {
        undo = Failed("soubor " + target + " nelze odstranit", failed);
    }
    if (!undo.empty()) problem += "; původní obsah se nepodařilo vrátit: " + undo;
    return {false, problem};
}

}  // namespace velmar::platform
