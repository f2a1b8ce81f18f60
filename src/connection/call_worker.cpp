#include "connection/call_worker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace velmar {

namespace {

// How often a waiting caller looks at the stop and interrupt flags.
constexpr std::chrono::milliseconds kPoll{50};

std::atomic<int> g_leftBehind{0};

// The cancel may wait for the server as well (MariaDB's driver opens a
// connection to ask for it): it runs on a thread of its own, never waited for.
void StartCancel(std::function<void()> cancel) {
    ++g_leftBehind;
    try {
        std::thread([cancel = std::move(cancel)]() mutable {
            try {
                cancel();
            } catch (...) {
                // The call's own answer, or its abandonment, is what counts.
            }
            cancel = nullptr;  // what it holds may be the last of a connection
            --g_leftBehind;
        }).detach();
    } catch (const std::system_error&) {
        --g_leftBehind;  // no thread: the call is abandoned without a cancel
    }
}

}  // namespace

struct CallWorker::State {
    std::mutex mutex;
    std::condition_variable wake;  // the worker waits here for a call
    std::condition_variable done;  // the caller waits here for the answer
    std::function<void()> call;
    bool pending = false;
    bool finished = false;
    bool quit = false;
    bool abandoned = false;
    std::exception_ptr error;

    void Serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return pending || quit; });
            if (!pending) return;
            std::function<void()> running = std::move(call);
            pending = false;
            lock.unlock();
            std::exception_ptr thrown;
            try {
                running();
            } catch (...) {
                thrown = std::current_exception();
            }
            // Gone before the answer is given: what the call holds may be the
            // last of its connection, freed here.
            running = nullptr;
            lock.lock();
            if (abandoned) {
                --g_leftBehind;
                return;
            }
            error = thrown;
            finished = true;
            done.notify_all();
        }
    }
};

CallWorker::CallWorker() : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->Serve(); });
}

CallWorker::~CallWorker() {
    if (abandoned_) {
        thread_.detach();
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->quit = true;
    }
    state_->wake.notify_one();
    thread_.join();
}

CallWorker::Outcome CallWorker::Run(std::function<void()> call, const Limits& limits) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.call = std::move(call);
    s.pending = true;
    s.finished = false;
    s.error = nullptr;
    s.wake.notify_one();

    const auto answered = [&s] { return s.finished; };
    const auto start = Clock::now();
    const auto giveUpAt = limits.cancel ? limits.deadline - kGrace : limits.deadline;
    Outcome outcome;
    for (;;) {
        if (s.done.wait_until(lock, std::min(giveUpAt, Clock::now() + kPoll), answered)) {
            outcome.error = s.error;
            return outcome;
        }
        const auto now = Clock::now();
        if (now >= giveUpAt) {
            outcome.ending = Ending::Deadline;
            break;
        }
        if ((limits.interrupted && *limits.interrupted) ||
            (limits.stopWanted && *limits.stopWanted && now - start >= kStopPatience &&
             (*limits.stopWanted)())) {
            outcome.ending = Ending::Stopped;
            break;
        }
    }

    if (limits.cancel) {
        lock.unlock();
        StartCancel(limits.cancel);
        lock.lock();
    }
    if (s.done.wait_until(lock, std::min(Clock::now() + kGrace, limits.deadline), answered)) {
        outcome.error = s.error;
        return outcome;
    }
    // Nothing touches what the call holds any more; the worker frees it if
    // and when the call returns.
    s.abandoned = true;
    abandoned_ = true;
    ++g_leftBehind;
    outcome.returned = false;
    return outcome;
}

int CallWorker::LeftBehind() {
    return g_leftBehind.load();
}

void ExitIfCallsLeftBehind(int status) {
    if (CallWorker::LeftBehind() == 0) return;
    std::fflush(nullptr);
    _exit(status);
}

}  // namespace velmar
