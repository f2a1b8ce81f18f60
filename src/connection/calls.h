// The call model: which thread makes a connection's calls, which one watches
// their deadlines, and who gives up on whom.
//
// Who calls what. OdbcConnection (connection/odbc_connection.h) is the only
// code that calls a driver. Its callers are the runner (autotest/), whose
// whole run is one job and whose statements go to the driver straight from
// that job's thread; the connection setup (connection/setup.h), whose whole
// login is one job; the headless runner; the window's helpers (RunBlocking in
// dialogs/, which wait on a thread of their own while the window's thread
// runs an event loop); the data source test (odbcconfig/); and the tests. A
// call made on any thread but a job's becomes a job of its own that the
// caller waits for (OnJob). The window's thread makes no call at all, Close
// included.
//
// Jobs (connection/jobs.h). A connection's calls are made by one thread at a
// time, the thread of a Job. A job's thread is kept for the next job.
//
// Operations and deadlines (connection/watch.h). Every operation that may
// wait for a server (the login's connect, each statement of the login, a
// statement with its rows, a commit, the disconnect) has a deadline: the
// login or the statement timeout plus 2 s. The job's thread writes it into
// its connection's Watch with Begin and ends it with End, and marks each
// driver call inside it with Call. Begin runs on a job's thread only, and
// anything between Begin and End may park that thread for good (below): it
// holds nothing the rest of the program waits for, and writes what it
// learns where only its own caller reads it after End.
//
// The watchdog (connection/watchdog.cpp). One thread for the whole process
// looks at the watches when a deadline it knows of comes, and every kPoll
// while operations are under way. An operation costs it no wake-up.
//
// Cancels. Once an operation is to be given up (its deadline minus kGrace
// has come, a stop is wanted and it has waited kStopPatience, its connection
// was interrupted, or the program is ending), the watchdog cancels it on a
// thread of its own, since a driver's cancel may wait for the server too.
// The cancel goes to the statement that is under way in that operation, and
// only while that call is still inside the driver. After it the operation
// makes no further driver call but to free its handles; the next operation
// on the connection, its disconnect and the freeing of its handles wait
// until the cancel has returned. A statement that comes back failed after
// its cancel was not carried out; one given up may still be.
//
// Giving up. An operation that has not ended by its deadline (or kGrace
// after a stop or an interrupt) is given up: its job ends for its owner at
// once with the failure, and the connection is lost. The job's thread never
// comes back into the code that started it: when the driver lets it go, it
// waits for its cancel, disconnects and frees the handles (a connect that
// succeeded too late included) and parks for good.
//
// Handles. A connection's handles are made, disconnected and freed by the
// thread of its operations, inside an operation: the disconnect is an
// operation with its own deadline, and a failed login frees its handles
// within the login's. A child handle keeps its parent alive (odbc::Handle).
// When the connection is given up, the thread left behind in it frees them;
// when a cancel still holds them after the connection let go, the cancel's
// thread frees them as it returns.
//
// Threads left inside a driver (given-up operations, cancels that have not
// returned, the freeing of a given-up connection's handles) are counted
// until they have left it. At kMaxLeftBehind a new connect is refused at
// once; a connect under way counts as if it were left behind, so that two at
// once cannot pass the bound. A process that ends with one left ends through
// ExitIfCallsLeftBehind.
#pragma once

#include <chrono>
#include <exception>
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

// What an operation is: for its failure, and for what it may do.
enum class OpKind {
    Connect,    // the login's connect: admitted only below kMaxLeftBehind
    Login,      // the login's later statements, within its deadline
    Statement,  // anything after the login
    Close,      // the disconnect: runs also on a connection interrupted
};

// What a driver call is, for an operation that must be given up during it.
enum class DriverCall {
    Local,      // handles and settings: the driver manager's own work
    Connect,    // the connect itself
    Statement,  // sent to the server, can be cancelled
    Other,      // anything else that may wait for the server
    Release,    // a disconnect or a free: made also while giving up
};

// A statement that the server did not answer in time. Whether it may still
// have been carried out: a statement that came back failed after its cancel
// was not; one given up inside the driver, or whose answer was not read,
// may have been.
class StatementTimeout : public DbError {
  public:
    StatementTimeout(int seconds, bool mayHaveRun);
    bool MayHaveRun() const { return mayHaveRun_; }

  private:
    bool mayHaveRun_;
};

// The failure of a login that the server did not answer in time.
DbError LoginTimeout(int seconds);

// Wakes the watchdog and every wait, after an interrupt flag was set.
void WakeForInterrupt();

// The program is ending: every operation under way anywhere is cancelled
// and given up within kGrace.
void EndAllCalls();

// Threads left inside a driver: given-up operations, cancels that have not
// returned yet, and the freeing of handles those hold.
int CallsLeftBehind();

// Waits, bounded, until no cancel is under way anywhere; for tests.
bool WaitForCancels(std::chrono::milliseconds bound);

// Ends the process with `status` at once, its standard output and error
// flushed, when a thread is left inside a driver: the driver manager's and
// the drivers' global destructors must not run beside it. Returns otherwise,
// and from then on no thread is left behind any more: a late cancel or
// release ends the process instead.
void ExitIfCallsLeftBehind(int status);

}  // namespace velmar

#include "connection/jobs.h"
#include "connection/watch.h"
