// The call model: which thread makes a connection's calls, which one watches
// their deadlines, and who gives up on whom.
//
// Jobs. A connection's calls are made by one thread at a time, the thread of
// a Job. The runner makes each test run a job, and its statements go to the
// driver straight from that thread. A call made on any other thread (a
// helper of the window, the headless runner's login, a test) runs as a job
// of its own, which the caller waits for. The window's thread makes none: it
// waits for its helper in an event loop (RunBlocking).
//
// Deadlines. Every operation that waits for a server (the login, a statement
// with its rows, a commit, a disconnect) has a deadline: the login or the
// statement timeout plus 2 s. The calling thread writes the operation into
// its connection's Watch; one watchdog thread for the whole process looks at
// the watches when a deadline it knows of comes, and every kPoll while
// operations are under way. An operation costs the watchdog no wake-up.
//
// Cancels. Once an operation is to be given up (its deadline minus kGrace
// has come, or a stop is wanted and it has waited kStopPatience, or its
// connection was interrupted), the watchdog cancels it on a thread of its
// own, since a driver's cancel may wait for the server too. The cancel goes
// to the driver call that is under way in that operation, and only while
// that call is still inside the driver. After it the operation makes no
// further driver call; the next operation on the connection, its disconnect
// and the freeing of the handle wait until the cancel has returned.
//
// Giving up. An operation that has not ended by its deadline (or kGrace
// after a stop or an interrupt) is given up: its job ends for its owner at
// once with the failure, and the connection is lost. The job's thread never
// comes back into the code that started it: when the driver lets it go, it
// waits for its cancel, frees the handles and parks for good.
//
// Handles are freed by the thread that makes the connection's calls; a child
// handle keeps its parent alive (odbc::Handle). Threads left inside a driver
// (given-up operations and cancels that have not returned) are counted: at
// kMaxLeftBehind a new login is refused at once, and a process that ends with
// one left ends through ExitIfCallsLeftBehind.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "connection/database.h"

namespace velmar {

using CallClock = std::chrono::steady_clock;

// How long an operation is given after its cancel, and how long it may go on
// waiting once a stop is wanted.
inline constexpr std::chrono::milliseconds kGrace{500};
inline constexpr std::chrono::milliseconds kStopPatience{1000};
// How often the watchdog looks while operations are under way.
inline constexpr std::chrono::milliseconds kPoll{100};
// Threads left inside drivers at which a new login is refused: room for a
// few silent logins and a frozen statement with its cancel on each server.
inline constexpr int kMaxLeftBehind = 8;

namespace calls_detail {
struct JobState;
struct WatchState;
}  // namespace calls_detail

// A thread that makes a connection's calls, and that its owner can give up.
class Job {
  public:
    // Runs `body` on a thread of its own.
    explicit Job(std::function<void()> body);
    // Waits for the job to end; a given-up job's thread is left to park.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Until `body` has returned, or the job was given up.
    void Wait();
    bool GivenUp() const;
    // After Wait: what `body` threw, or the failure that gave the job up;
    // null when it returned.
    std::exception_ptr Error() const;

    // Whether the calling thread is a job's.
    static bool OnJobThread();
    // Runs `body` as a job of its own and waits for it; rethrows its error.
    static void Run(std::function<void()> body);

  private:
    std::shared_ptr<calls_detail::JobState> state_;
};

// What a driver call is, for a connection that must be given up during it.
enum class DriverCall {
    Local,      // handles and settings: the driver manager's own work
    Connect,    // the connect itself
    Statement,  // sent to the server, can be cancelled
    Other,      // anything else that may wait for the server
};

// The watch over one connection's calls, shared by its session, the
// watchdog and a cancel under way.
class Watch {
  public:
    // `interrupted` is the connection's, set for good by Cancel(); `release`
    // frees the connection's handles on a thread that was given up, when the
    // driver has let it go.
    Watch(std::shared_ptr<std::atomic<bool>> interrupted, std::function<void()> release);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // While set, an operation that has waited kStopPatience is given up once
    // `stopWanted` says so (asked on the watchdog's thread). Empty: none.
    void SetStopCheck(std::function<bool()> stopWanted);

    // One operation on the calling thread, a job's. `login`: it belongs to
    // the login (for its failure); `seconds` is what its deadline gives.
    // Waits for a cancel of the previous operation first, within the
    // deadline. Throws when the connection is lost, interrupted or full.
    void Begin(CallClock::time_point deadline, bool login, int seconds);
    // Ends it: throws `failure` or what a cancel made of it. Never returns
    // when the operation was given up.
    void End(std::exception_ptr failure);

    // A driver call inside the operation. `cancel` cancels it from another
    // thread (Statement only; may be empty). Throws, without calling, when
    // the operation is being given up; never returns when it was.
    template <class F>
    auto Call(DriverCall what, const std::function<void()>& cancel, F&& call) {
        Enter(what, cancel);
        const struct Left {
            Watch& watch;
            ~Left() { watch.Leave(); }
        } left{*this};
        return call();
    }

    // The connection was given up; later operations fail with LostMessage.
    bool Lost() const;
    std::string LostMessage() const;
    // Whether the operation under way is being given up: a failure it meets
    // now is the reason's, not to be taken for one of its own.
    bool GivingUp() const;
    // Whether a cancel of an earlier call is still inside the driver.
    bool CancelUnderWay() const;

  private:
    void Enter(DriverCall what, const std::function<void()>& cancel);
    void Leave();

    std::shared_ptr<calls_detail::WatchState> state_;
};

// The failure of an operation that the server did not answer in time.
DbError TimeoutError(bool login, int seconds);

// Wakes the watchdog and every wait, after an interrupt flag was set.
void WakeForInterrupt();

// Threads left inside a driver: given-up operations and cancels that have
// not returned yet.
int CallsLeftBehind();

// Waits, bounded, until no cancel is under way anywhere; for tests.
bool WaitForCancels(std::chrono::milliseconds bound);

// Ends the process with `status` at once, its standard output and error
// flushed, when a call was left inside a driver: the driver manager's and
// the drivers' global destructors must not run while a thread sits in a
// driver. Returns otherwise.
void ExitIfCallsLeftBehind(int status);

}  // namespace velmar
