// Drives the runner on its own thread as the window does and records what its
// events deliver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "autotest/dbtestthread.h"
#include "support/expected_log.h"
#include "support/scoped_locale.h"
#include "utils/cp1250.h"

namespace velmar::testing {

// A thread standing in for the GUI thread: it runs the calls posted to it one
// at a time while the caller waits, and hands an exception back to the caller.
class MainThread {
  public:
    MainThread() : thread_([this] { Loop(); }) {}
    ~MainThread() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    void Call(const std::function<void()>& call) {
        std::packaged_task<void()> task(call);
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        done.get();
    }
    std::thread::id Id() const { return thread_.get_id(); }

  private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            std::packaged_task<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool quit_ = false;
    std::thread thread_;
};

// What the events of one run delivered. Texts stay Windows-1250.
struct RunLog {
    std::vector<std::int32_t> starts;
    std::vector<LogEntry> log;
    bool done = false;
    bool failed = false;
    std::string verdict;
};

class Harness {
  public:
    // With `viaMainThread` every event hops to a MainThread.
    explicit Harness(Connection* connection, ServerKind kind, bool viaMainThread = false)
        : main_(viaMainThread ? std::make_unique<MainThread>() : nullptr),
          runner(main_ ? TDbTestThread::Synchronizer(
                             [this](const std::function<void()>& call) { main_->Call(call); })
                       : TDbTestThread::Synchronizer()) {
        runner.Connection = connection;
        runner.ServerKind = kind;
        runner.OnTestStart = [this](std::int32_t n) {
            {
                Enter enter(*this);
                std::lock_guard lock(mutex_);
                runs_.push_back({});
                runs_.back().starts.push_back(n);
            }
            changed_.notify_all();
        };
        runner.OnTestMessage = [this](const std::string& text, std::int32_t step) {
            {
                Enter enter(*this);
                std::lock_guard lock(mutex_);
                if (runs_.empty()) runs_.push_back({});  // a text before any start
                runs_.back().log.push_back({step, text});
            }
            if (onMessage) onMessage(text, step);
        };
        runner.OnTestDone = [this](bool failed, const std::string& text) {
            {
                Enter enter(*this);
                std::lock_guard lock(mutex_);
                RunLog& run = runs_.back();
                run.done = true;
                run.failed = failed;
                run.verdict = text;
                ++doneCount_;
            }
            changed_.notify_all();
            if (onDone) onDone();
        };
    }

    // Acting on the events, on the thread that delivers them.
    std::function<void(const std::string& text, std::int32_t step)> onMessage;
    std::function<void()> onDone;

    // Wakes the runner once and waits for the end of that run.
    RunLog Run() {
        size_t before;
        {
            std::lock_guard lock(mutex_);
            before = doneCount_;
        }
        runner.Resume();
        if (!WaitForRuns(before + 1)) return {};
        std::lock_guard lock(mutex_);
        return runs_[before];
    }

    // After one timeout it waits no more: a stuck runner fails a test once.
    bool WaitForRuns(size_t count) {
        std::unique_lock lock(mutex_);
        if (!stuck_ &&
            changed_.wait_for(lock, std::chrono::seconds(15), [&] { return doneCount_ >= count; }))
            return true;
        stuck_ = true;
        ADD_FAILURE() << "the runner did not finish run " << count;
        return false;
    }

    // Whether run `count` starts within `bound`.
    bool WaitForStarts(size_t count, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return runs_.size() >= count; });
    }

    size_t StartCount() {
        std::lock_guard lock(mutex_);
        return runs_.size();
    }
    // Whether an event handler is running now; the runner must then be waiting.
    bool InEvent() const { return inEvent_.load(); }
    // Whether every event arrived on the MainThread.
    bool AllOnMainThread() const { return !offMainThread_.load(); }

  private:
    struct Enter {
        explicit Enter(Harness& h) : h_(h) {
            if (h.main_ && std::this_thread::get_id() != h.main_->Id()) h.offMainThread_ = true;
            h.inEvent_ = true;
        }
        ~Enter() { h_.inEvent_ = false; }
        Harness& h_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RunLog> runs_;
    size_t doneCount_ = 0;
    bool stuck_ = false;
    std::atomic<bool> inEvent_{false};
    std::atomic<bool> offMainThread_{false};
    std::unique_ptr<MainThread> main_;

  public:
    // Declared last: it ends before everything its events touch.
    TDbTestThread runner;
};

// Builds an expected log from UTF-8 literals, converted to Windows-1250.
class LogBuilder {
  public:
    LogBuilder& Add(std::int32_t step, std::initializer_list<std::string_view> utf8Texts) {
        for (const std::string_view text : utf8Texts) log_.push_back({step, W1250(text)});
        return *this;
    }
    const std::vector<LogEntry>& Log() const { return log_; }

  private:
    std::vector<LogEntry> log_;
};

inline std::vector<LogEntry> ToW1250(std::vector<LogEntry> log) {
    for (LogEntry& e : log) e.text = W1250(e.text);
    return log;
}

inline std::string Show(const std::vector<LogEntry>& log, size_t i) {
    if (i >= log.size()) return "(nothing)";
    std::string text;
    for (const char ch : Cp1250ToUtf8Display(log[i].text)) {
        if (ch == '\r')
            text += "\\r";
        else if (ch == '\n')
            text += "\\n";
        else
            text += ch;
    }
    return "[" + std::to_string(log[i].step) + "] \"" + text + "\"";
}

// Reports the first entry where the logs part.
inline void ExpectLog(const std::vector<LogEntry>& actual, const std::vector<LogEntry>& expected) {
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        if (i < actual.size() && i < expected.size() && actual[i] == expected[i]) continue;
        ADD_FAILURE() << "the log parts at entry " << i << " of " << actual.size()
                      << "\n  got:      " << Show(actual, i)
                      << "\n  expected: " << Show(expected, i);
        return;
    }
}

}  // namespace velmar::testing
