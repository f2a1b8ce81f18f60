/*
 * Runs a command through popen with its input in a numbered temporary file, and cuts printed text
 * into lines.
 */
#include "support/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace velmar::testing {

ShellResult RunShell(const std::string& command, const std::string& input) {
    // Through a file rather than a pipe both ways: no deadlock on a command
    // that writes much before it reads.
    static int counter = 0;
    const std::string in = ::testing::TempDir() + "/shell_in_" + std::to_string(++counter);
    std::ofstream(in, std::ios::binary) << input;
    ShellResult result;
    // The brackets give the input to the whole command; in "a; b" the redirection would otherwise
    // reach b alone.
    if (FILE* p = popen(("(" + command + ") <'" + in + "'").c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, p)) result.output.append(buffer, n);
        const int status = pclose(p);
        if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    std::filesystem::remove(in);
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        // Without a final line end, end is npos and substr stops at the end of the text. "a\nb\n"
        // gives two lines, with no empty third.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace velmar::testing
