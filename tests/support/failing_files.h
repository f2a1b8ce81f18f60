// The system's file calls with faults on demand, in force for its lifetime:
// the n-th call of a replacement fails with EIO, and another writer's change
// can be made at the worst moment, right before the file is read again for
// the comparison.
#pragma once

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"

namespace velmar::testing {

class FailingFiles : public platform::FileSystemWrapper {
  public:
    FailingFiles() : FileSystemWrapper(platform::SystemFileSystem()), scope_(*this) {}

    // Makes call `n` (1-based, counted from now) fail; 0 switches the fault off.
    void FailCall(int n) {
        failAt_ = n;
        calls_ = 0;
    }
    // Calls made since the last FailCall.
    int Calls() const { return calls_; }
    // Runs `action` once, in the next replacement, before the file is read again.
    void BeforeCompare(std::function<void()> action) { beforeCompare_ = std::move(action); }

    int CreateNew(const std::string& path, bool ownerOnly, Handle& file) override {
        return Fails() ? EIO : FileSystemWrapper::CreateNew(path, ownerOnly, file);
    }
    int Write(Handle file, const std::string& bytes) override {
        return Fails() ? EIO : FileSystemWrapper::Write(file, bytes);
    }
    int CopyOwner(Handle file, const std::string& of) override {
        return Fails() ? EIO : FileSystemWrapper::CopyOwner(file, of);
    }
    int CopyMode(Handle file, const std::string& of) override {
        return Fails() ? EIO : FileSystemWrapper::CopyMode(file, of);
    }
    int Flush(Handle file) override { return Fails() ? EIO : FileSystemWrapper::Flush(file); }
    // Closed in any case; a failure is only reported.
    int Close(Handle file) override {
        const bool fails = Fails();
        const int error = FileSystemWrapper::Close(file);
        return fails ? EIO : error;
    }
    int Read(const std::string& path, std::optional<std::string>& bytes) override {
        if (beforeCompare_) std::exchange(beforeCompare_, nullptr)();
        return Fails() ? EIO : FileSystemWrapper::Read(path, bytes);
    }
    int Rename(const std::string& from, const std::string& to) override {
        return Fails() ? EIO : FileSystemWrapper::Rename(from, to);
    }
    int FlushFolder(const std::string& folder) override {
        return Fails() ? EIO : FileSystemWrapper::FlushFolder(folder);
    }

  private:
    bool Fails() { return ++calls_ == failAt_; }

    int failAt_ = 0;
    int calls_ = 0;
    std::function<void()> beforeCompare_;
    platform::ScopedFileSystem scope_;
};

}  // namespace velmar::testing
