/*
 * Implements the file layer with Win32 calls. Windows error codes are translated to errno values,
 * so callers and FileErrorText work the same on both platforms. Steps without a counterpart here,
 * such as copying owner and mode or flushing a folder, report success, and a caller can run the
 * same sequence as on POSIX.
 */
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/files.h"

namespace velmar::platform {

namespace {

// The error number of the C library for a Windows error, as far as a
// person needs to tell them apart.
int ErrnoOf(DWORD error) {
    // Several Windows codes share one errno value: a file held open by another program reads as
    // EACCES, just like missing rights. A missing folder counts as a missing file. Everything
    // unlisted becomes EIO, so a failure never turns into 0.
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// Call it straight after the Win32 call, before another one can replace the last error.
int ErrorOf(bool ok) {
    return ok ? 0 : ErrnoOf(GetLastError());
}

HANDLE Win(FileSystem::Handle file) {
    return reinterpret_cast<HANDLE>(file);
}

class WindowsFileSystem final : public FileSystem {
  public:
    // Files here have neither owner nor mode of ours to keep: they inherit
    // the folder's permissions.
    int CreateNew(const std::string& path, bool, Handle& file) override {
        // CREATE_NEW fails when the path exists, which comes back as EEXIST. Share mode 0 keeps
        // others from opening the file until this handle is closed.
        const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        file = reinterpret_cast<Handle>(h);
        return ErrorOf(h != INVALID_HANDLE_VALUE);
    }

    int Write(Handle file, const std::string& bytes) override {
        for (size_t done = 0; done < bytes.size();) {
            DWORD written = 0;
            const size_t left = bytes.size() - done;
            // WriteFile takes a 32-bit length, so a size_t beyond that would be cut by the cast.
            // Pieces of at most 1 GiB avoid this: 2.5 GiB goes out as 1, 1 and 0.5 when each write
            // is complete.
            const DWORD chunk = static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30));
            if (!WriteFile(Win(file), bytes.data() + done, chunk, &written, nullptr))
                return ErrorOf(false);
            if (written == 0) return EIO;
            done += written;
        }
        return 0;
    }

    int CopyOwner(Handle, const std::string&) override { return 0; }
    int CopyMode(Handle, const std::string&) override { return 0; }

    int Flush(Handle file) override { return ErrorOf(FlushFileBuffers(Win(file)) != 0); }

    int Close(Handle file) override { return ErrorOf(CloseHandle(Win(file)) != 0); }

    int Read(const std::string& path, std::optional<std::string>& bytes) override {
        errno = 0;
        bytes = ReadWholeFile(path);
        // ENOENT is a valid answer, with `bytes` empty and 0 returned. Through ErrnoOf this covers
        // a missing folder too.
        return bytes || errno == ENOENT ? 0 : (errno ? errno : EIO);
    }

    // Written through: the move is on disk when it returns, which is what
    // flushing the folder gives on POSIX.
    int Rename(const std::string& from, const std::string& to) override {
        return ErrorOf(MoveFileExA(from.c_str(), to.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
    }

    int Remove(const std::string& path) override { return ErrorOf(DeleteFileA(path.c_str()) != 0); }

    int FlushFolder(const std::string&) override { return 0; }
};

}  // namespace

FileSystem& SystemFileSystem() {
    static WindowsFileSystem system;
    return system;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Sharing for reading and writing lets the open succeed while another program has the file
    // open for writing, provided that program shares it for reading.
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            // Translated before CloseHandle, which could replace the last error.
            errno = ErrnoOf(GetLastError());
            CloseHandle(file);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, n);
    }
    CloseHandle(file);
    return text;
}

// Links are not resolved here: the path comes back as given.
std::string LinkTarget(const std::string& path) {
    return path;
}

std::optional<bool> IsRegularFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errno = ErrnoOf(GetLastError());
        return std::nullopt;
    }
    // Whatever exists and is not a directory counts as a regular file.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace velmar::platform
