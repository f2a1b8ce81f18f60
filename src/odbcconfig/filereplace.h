// Replacing a configuration file so that a reader sees the old file or the
// new one, never a part of either, and a failure leaves the old one.
#pragma once

#include <optional>
#include <string>

namespace velmar {

// Replaces the file at `path` with `bytes`: a temporary file in the same
// folder, flushed to disk, renamed over the old one, and the folder flushed.
// A symlink is followed to the file it names, which keeps its owner and mode;
// a new file gets 0666 less the umask. `previous` is the old content (nothing
// when there was no file), put back should the folder fail to flush after the
// rename. Returns why it failed, a Czech phrase for after a colon ("" when it
// did not); the file is then as it was, and no temporary file is left.
std::string ReplaceFile(const std::string& path, const std::string& bytes,
                        const std::optional<std::string>& previous);

// The folder that takes a replacement of `path`: the one of the file its
// symlinks lead to.
std::string ReplacementFolder(const std::string& path);

// An errno value in Czech, for a person.
std::string FileErrorText(int error);

namespace filereplace_testing {
// Makes step `n` of the next replacements (1-based, counted from now: create
// the temporary file, write, owner, mode, flush, close, rename, open the
// folder, flush it) fail with EIO; 0 switches the fault off.
void FailStep(int n);
// Steps taken since the last FailStep.
int StepCount();
}  // namespace filereplace_testing

}  // namespace velmar
