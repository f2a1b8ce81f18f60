// A program run by a test as a child process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "network.h"

namespace velmar::testing {

// A program run as a child process, with pipes for its standard input, output
// and error, and `environment` added to ours. Its output pipe holds only 4 KiB:
// a program that writes more waits until the test has read it.
class Child {
  public:
    Child(const char* program, const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& environment) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto named = [&](const auto& v) { return entry.rfind(v.first + "=", 0) == 0; };
            if (std::none_of(environment.begin(), environment.end(), named))
                env.emplace_back(entry);
        }
        for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
        std::vector<char*> envp, argv{const_cast<char*>(program)};
        for (std::string& e : env) envp.push_back(e.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        envp.push_back(nullptr);
        argv.push_back(nullptr);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
            pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("pipe");
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execve(program, argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        close(in_);
        close(out_);
        close(err_);
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    void Input(const std::string& text) {
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // One line of its output without the line break; nothing at its end, or
    // when none came within `seconds`.
    std::optional<std::string> ReadLine(double seconds = 3600) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        std::string line;
        char ch = 0;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd ready{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0 ||
                read(out_, &ch, 1) != 1)
                break;
            if (ch == '\n') return line;
            line += ch;
        }
        if (line.empty()) return std::nullopt;
        return line;
    }
    // Its output up to and with the first line that begins with `prefix`,
    // within `seconds`; false when that line did not come.
    bool ReadUntil(const std::string& prefix, double seconds) {
        const auto started = Clock::now();
        while (auto line = ReadLine(seconds - Seconds(started)))
            if (line->rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::vector<std::string> ReadLines() {
        std::vector<std::string> lines;
        while (auto line = ReadLine()) lines.push_back(*line);
        return lines;
    }
    // Its wait status once it has ended within `seconds`.
    std::optional<int> WaitFor(double seconds) {
        const auto started = Clock::now();
        int status = 0;
        while (!status_) {
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else if (Seconds(started) >= seconds)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    // What it wrote to its standard error so far (all of it once it ended;
    // the pipe holds 64 KiB).
    std::string Errors() {
        char buf[4096];
        for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;)
            errors_.append(buf, static_cast<size_t>(n));
        return errors_;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string errors_;
    std::optional<int> status_;
};

}  // namespace velmar::testing
