// What the call model's parts share, and what it tells the process.
#include "connection/calls.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "connection/calls_state.h"
#include "platform/platform.h"
#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

namespace calls_detail {

namespace {
// Set once ExitIfCallsLeftBehind let the process go on to its end; the
// status it ends with then.
std::atomic<bool> g_exiting{false};
std::atomic<int> g_exitStatus{0};
}  // namespace

Calls& TheCalls() {
    static Calls* calls = new Calls;
    return *calls;
}

// Each thread has its own slot, null until something is stored in it; the reference lets the
// caller fill or clear it.
std::shared_ptr<JobState>& ThisJob() {
    thread_local std::shared_ptr<JobState> job;
    return job;
}

LeftBehind::LeftBehind() {
    // Past the point where the process decided that nothing is left behind,
    // a thread that would be ends it instead of meeting its destructors.
    if (g_exiting) platform::ExitNow(g_exitStatus);
    ++TheCalls().leftBehind;
}

LeftBehind::~LeftBehind() {
    // A moved-from object has handed its count on, so it must not lower the number a second time.
    if (!counted_) return;
    Calls& c = TheCalls();
    --c.leftBehind;
    c.changed.notify_all();
}

bool Interrupted(const WatchState& w) {
    return w.interrupted && *w.interrupted;
}

// Only a deadline becomes a timeout error; a stop or an interrupt becomes EAbort whatever the
// operation was. A disconnect past its deadline gets the statement's error. An unconfirmed cancel
// turns into mayHaveRun = true, so the message warns that the statement may still be carried out.
std::exception_ptr ReasonError(Reason reason, OpKind kind, int seconds, bool cancelConfirmed) {
    if (reason != Reason::Deadline) return std::make_exception_ptr(EAbort());
    if (kind == OpKind::Connect || kind == OpKind::Login)
        return std::make_exception_ptr(LoginTimeout(seconds));
    return std::make_exception_ptr(StatementTimeout(seconds, !cancelConfirmed));
}

// The reason is tested before the kind, so a login that was interrupted gets the interrupt text
// and not the login one.
std::string LostText(Reason reason, OpKind kind, int seconds) {
    if (reason == Reason::Stop || reason == Reason::Interrupt)
        return W1250("Spojení s databází bylo ukončeno při přerušení. Připojte se znovu.");
    if (kind == OpKind::Connect || kind == OpKind::Login)
        return W1250("Spojení s databází bylo ukončeno při přihlášení.");
    return Format(W1250("Spojení s databází bylo ukončeno, protože server neodpověděl do %d "
                        "sekund. Připojte se znovu."),
                  {seconds});
}

void RunLeftBehind(std::function<void()> work) {
    auto counted = std::make_shared<LeftBehind>();
    try {
        // The count is taken before the thread exists, so there is no moment at which the work
        // runs uncounted.
        std::thread([counted, work = std::move(work)]() mutable {
            // The count goes last, after everything the work held.
            std::shared_ptr<LeftBehind> count = std::move(counted);
            // Moving out of the captures leaves the closure empty, so nothing the work held
            // lingers in it until the thread is torn down.
            std::function<void()> held = std::move(work);
            // An exception leaving a thread's function would terminate the process.
            try {
                held();
            } catch (...) {
            }
            held = nullptr;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the work is done here, counted all the same.
        try {
            work();
        } catch (...) {
        }
        work = nullptr;
    }
}

}  // namespace calls_detail

using namespace calls_detail;

StatementTimeout::StatementTimeout(int seconds, bool mayHaveRun)
    : DbError(Format(W1250("Server neodpověděl na příkaz do %d sekund."), {seconds}) +
                  (mayHaveRun ? W1250(" Server jej přesto mohl provést nebo jej může provést "
                                      "ještě později.")
                              : W1250(" Příkaz byl zrušen a neprovedl se.")),
              kStateStatementTimeout),
      mayHaveRun_(mayHaveRun) {}

DbError LoginTimeout(int seconds) {
    return DbError(Format(W1250("Server neodpověděl na přihlášení do %d sekund."), {seconds}),
                   kStateLoginTimeout);
}

void WakeForInterrupt() {
    Calls& c = TheCalls();
    {
        // The flag changes under the lock, so a thread that tests it under the same lock before
        // sleeping cannot miss the notification below.
        Lock lock(VELMAR_CALLS_LOCK);
        c.watchdogAsleep = false;
    }
    c.wake.notify_one();
    c.changed.notify_all();
}

void EndAllCalls() {
    {
        Calls& c = TheCalls();
        Lock lock(VELMAR_CALLS_LOCK);
        const auto now = CallClock::now();
        for (WatchState* w : c.watches) {
            // An operation that already has a reason keeps it together with its time to give up:
            // one cancelled for its deadline still fails as a timeout, not as an abort.
            if (!w->inOp || w->givenUp || w->reason != Reason::None) continue;
            w->reason = Reason::Interrupt;
            // Never later than the deadline: with 5 s left the operation is given up after 500 ms,
            // with 200 ms left after 200 ms.
            w->giveUpAt = std::min(w->deadline, now + kGrace);
        }
    }
    // Called after the scope above has let the lock go: it takes the same mutex, which is not
    // recursive.
    WakeForInterrupt();
}

int CallsLeftBehind() {
    return TheCalls().leftBehind;
}

bool WaitForCancels(std::chrono::milliseconds bound) {
    Calls& c = TheCalls();
    // Fixed once, so wake-ups meant for others do not lengthen the wait.
    const auto until = CallClock::now() + bound;
    Lock lock(VELMAR_CALLS_LOCK);
    for (;;) {
        bool any = false;
        // Looked at before the first wait, so even a bound of zero returns true when no cancel is
        // under way.
        for (const WatchState* w : c.watches) any = any || w->cancelUnderWay;
        if (!any) return true;
        if (!lock.WaitUntil(c.changed, until)) return false;
    }
}

void ExitIfCallsLeftBehind(int status) {
    Calls& c = TheCalls();
    {
        Lock lock(VELMAR_CALLS_LOCK);
        if (c.leftBehind == 0) {
            // The status is stored before the flag: a thread that sees g_exiting set then also
            // reads the right status.
            g_exitStatus = status;
            g_exiting = true;
            return;
        }
    }
    platform::ExitNow(status);
}

}  // namespace velmar
