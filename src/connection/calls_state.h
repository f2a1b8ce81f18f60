// What jobs, watches, the watchdog and cancels share (connection/calls.h):
// one lock for all of it, taken briefly around operations and driver calls
// and never held across a driver call. Internal to the connection layer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connection/calls.h"
#include "utils/thread_annotations.h"

namespace velmar::calls_detail {

class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    std::mutex& native() { return mutex_; }

  private:
    std::mutex mutex_;
};

// The lock for a scope; it can be let go and taken again, and waited on.
class SCOPED_CAPABILITY Lock {
  public:
    explicit Lock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.native()) {}
    ~Lock() RELEASE() {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void Unlock() RELEASE() { lock_.unlock(); }
    void Relock() ACQUIRE() { lock_.lock(); }
    void Wait(std::condition_variable& cv) { cv.wait(lock_); }
    // False when `until` came first.
    bool WaitUntil(std::condition_variable& cv, CallClock::time_point until) {
        return cv.wait_until(lock_, until) == std::cv_status::no_timeout;
    }

  private:
    std::unique_lock<std::mutex> lock_;
};

struct WatchState;
struct JobThread;
struct Calls;

// Never destroyed: the watchdog, cancels and parked threads outlive main.
Calls& TheCalls();
#define VELMAR_CALLS_LOCK ::velmar::calls_detail::TheCalls().mutex

struct Calls {
    Mutex mutex;
    std::condition_variable wake;     // the watchdog sleeps here
    std::condition_variable changed;  // a job ended, a cancel returned, an interrupt
    std::vector<WatchState*> watches GUARDED_BY(VELMAR_CALLS_LOCK);
    std::vector<JobThread*> idleJobThreads GUARDED_BY(VELMAR_CALLS_LOCK);
    bool watchdogStarted GUARDED_BY(VELMAR_CALLS_LOCK) = false;
    bool watchdogAsleep GUARDED_BY(VELMAR_CALLS_LOCK) = false;  // until woken: nothing under way
    CallClock::time_point lastActivity GUARDED_BY(VELMAR_CALLS_LOCK){};
    // Counted without the lock: a count may end where the lock is held.
    std::atomic<int> leftBehind{0};
    int connectsAdmitted GUARDED_BY(VELMAR_CALLS_LOCK) = 0;
};

struct JobState {
    bool ended GUARDED_BY(VELMAR_CALLS_LOCK) = false;
    bool givenUp GUARDED_BY(VELMAR_CALLS_LOCK) = false;
    std::exception_ptr error GUARDED_BY(VELMAR_CALLS_LOCK);
};

// A thread that runs jobs, one after another: kept a while between them, so
// that a job costs a wake-up rather than a new thread with fresh stack pages.
struct JobThread {
    std::condition_variable wake;
    std::shared_ptr<JobState> job GUARDED_BY(VELMAR_CALLS_LOCK);  // the next to run, or null
    std::function<void()> body GUARDED_BY(VELMAR_CALLS_LOCK);
};

// Counts one thread inside a driver that nobody waits for (an operation
// given up, a cancel, the handles of a connection given up) from its making
// until it is destroyed. Whoever holds one destroys it last, after every
// handle it holds: the count says when no thread can be in a driver any more.
class LeftBehind {
  public:
    LeftBehind();
    ~LeftBehind();
    LeftBehind(LeftBehind&& other) noexcept : counted_(other.counted_) { other.counted_ = false; }
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;
    LeftBehind& operator=(LeftBehind&&) = delete;

  private:
    bool counted_ = true;
};

enum class Reason { None, Deadline, Stop, Interrupt };

struct WatchState : std::enable_shared_from_this<WatchState> {
    // Set when the watch is made; the flag is the connection's, atomic.
    std::shared_ptr<std::atomic<bool>> interrupted;

    std::function<void()> release GUARDED_BY(VELMAR_CALLS_LOCK);
    std::function<bool()> stopWanted GUARDED_BY(VELMAR_CALLS_LOCK);
    // Until the connection has let go of its handles: a cancel that returns
    // later frees the handles it went through itself.
    bool open GUARDED_BY(VELMAR_CALLS_LOCK) = true;

    // The operation under way.
    bool inOp GUARDED_BY(VELMAR_CALLS_LOCK) = false;
    OpKind kind GUARDED_BY(VELMAR_CALLS_LOCK) = OpKind::Statement;
    int seconds GUARDED_BY(VELMAR_CALLS_LOCK) = 0;
    CallClock::time_point start GUARDED_BY(VELMAR_CALLS_LOCK);
    CallClock::time_point deadline GUARDED_BY(VELMAR_CALLS_LOCK);
    CallClock::time_point giveUpAt GUARDED_BY(VELMAR_CALLS_LOCK);
    JobState* job GUARDED_BY(VELMAR_CALLS_LOCK) = nullptr;  // its thread's, alive while it is
    Reason reason GUARDED_BY(VELMAR_CALLS_LOCK) = Reason::None;
    // A connect counted against kMaxLeftBehind until it ends.
    bool admitted GUARDED_BY(VELMAR_CALLS_LOCK) = false;
    // Its statement came back failed after its cancel: it was not carried out.
    bool cancelConfirmed GUARDED_BY(VELMAR_CALLS_LOCK) = false;

    // The driver call under way in it.
    bool inDriver GUARDED_BY(VELMAR_CALLS_LOCK) = false;
    DriverCall what GUARDED_BY(VELMAR_CALLS_LOCK) = DriverCall::Local;
    // The caller's, valid while inDriver.
    const std::function<void()>* cancel GUARDED_BY(VELMAR_CALLS_LOCK) = nullptr;

    bool cancelIssued GUARDED_BY(VELMAR_CALLS_LOCK) = false;    // for this operation
    bool cancelUnderWay GUARDED_BY(VELMAR_CALLS_LOCK) = false;  // inside the driver now
    // Cancels that have returned, holding the handles they went through: the
    // connection's own thread lets them go in its next operation.
    std::vector<std::function<void()>> returnedCancels GUARDED_BY(VELMAR_CALLS_LOCK);

    bool givenUp GUARDED_BY(VELMAR_CALLS_LOCK) = false;  // its thread parks when it comes back
    // Counts that thread from giving up until it has released the handles.
    std::optional<LeftBehind> parked GUARDED_BY(VELMAR_CALLS_LOCK);
    bool lost GUARDED_BY(VELMAR_CALLS_LOCK) = false;
    std::string lostMessage GUARDED_BY(VELMAR_CALLS_LOCK);

    ~WatchState();
};

// The job whose thread this is, or null.
std::shared_ptr<JobState>& ThisJob();

// Whether the operation under way must stop for an interrupt.
bool Interrupted(const WatchState& w) REQUIRES(VELMAR_CALLS_LOCK);

// The failure an operation ends with for `reason`.
std::exception_ptr ReasonError(Reason reason, OpKind kind, int seconds, bool cancelConfirmed);
// Why later operations of a connection given up fail.
std::string LostText(Reason reason, OpKind kind, int seconds);

// Makes sure the watchdog runs, and wakes it when it sleeps.
void WakeWatchdog(Calls& c) REQUIRES(VELMAR_CALLS_LOCK);
// Comes back from the driver no more: waits for its cancel, releases the
// handles and sleeps for good. Nothing of the code that started the
// operation is touched.
[[noreturn]] void Park(Calls& c, Lock& lock, WatchState& w) REQUIRES(VELMAR_CALLS_LOCK);

// Runs `work` on a thread of its own that counts as left behind until
// `work` and everything it holds are gone.
void RunLeftBehind(std::function<void()> work);

}  // namespace velmar::calls_detail
