// Calls that wait for a server, made on a thread of their own so that the
// caller can stop waiting for them: at a deadline, when a stop is wanted, or
// at once. A call that does not return after its cancel is abandoned: the
// thread is left to finish or block on its own with whatever the call holds.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace velmar {

class CallWorker {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a call is given after its cancel, and how long it may keep
    // waiting once a stop is wanted before it is cancelled.
    static constexpr std::chrono::milliseconds kGrace{500};
    static constexpr std::chrono::milliseconds kStopPatience{1000};

    struct Limits {
        // The caller has its answer by then, whatever the call does.
        Clock::time_point deadline;
        // Tried `kGrace` before the deadline, on a thread of its own (it may
        // wait for the server too); empty: the call cannot be cancelled and
        // is given up at the deadline itself.
        std::function<void()> cancel;
        // Polled while the call waits; a call that has waited `kStopPatience`
        // is cancelled once it says so. May be null.
        const std::function<bool()>* stopWanted = nullptr;
        // Polled while the call waits; cancels it at once. May be null.
        const std::atomic<bool>* interrupted = nullptr;
    };

    enum class Ending { Answered, Deadline, Stopped };
    struct Outcome {
        Ending ending = Ending::Answered;
        bool returned = true;      // false: abandoned
        std::exception_ptr error;  // what the call threw, when it returned
    };

    CallWorker();
    // Ends the thread and waits for it, or, after an abandoned call, leaves
    // it to end on its own.
    ~CallWorker();
    CallWorker(const CallWorker&) = delete;
    CallWorker& operator=(const CallWorker&) = delete;

    // Runs `call` on the worker's thread and waits for it within `limits`.
    // One call at a time; after an abandoned call the worker takes no more.
    Outcome Run(std::function<void()> call, const Limits& limits);
    bool Abandoned() const { return abandoned_; }

    // Threads left inside a driver by calls that were given up: abandoned
    // calls and cancels that have not returned yet.
    static int LeftBehind();

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
    bool abandoned_ = false;
};

// Ends the process with `status` at once, its standard output and error
// flushed, when a call was left inside a driver: the driver manager's and
// the drivers' global destructors must not run while a thread sits in a
// driver. Returns otherwise.
void ExitIfCallsLeftBehind(int status);

}  // namespace velmar
