// The watchdog: one thread that looks at every operation under way when a
// deadline comes, cancels what is to be given up and gives up what did not
// end in time.
#include <system_error>
#include <thread>

#include "connection/calls_state.h"
#include "utils/cp1250.h"

namespace velmar::calls_detail {

namespace {

// After the last operation the watchdog keeps looking this long before it
// sleeps until woken: during a run the next operation then needs no wake-up.
constexpr std::chrono::seconds kIdleAfter{2};

// The cancel, on a thread of its own that is counted until it and the
// handles it holds are gone: they go back to the connection's thread, or,
// once the connection has let go of its own, they go here. Both are empty
// when it returns.
void RunCancel(std::shared_ptr<WatchState>& keep, std::function<void()>& cancel) {
    try {
        cancel();
    } catch (...) {
        // The operation's own ending is what counts.
    }
    Calls& c = TheCalls();
    {
        Lock lock(VELMAR_CALLS_LOCK);
        keep->cancelUnderWay = false;
        if (keep->open) keep->returnedCancels.push_back(std::move(cancel));
    }
    c.changed.notify_all();
    cancel = nullptr;
    keep.reset();  // the last of a forsaken connection may go here
}

void StartCancel(WatchState& w) REQUIRES(VELMAR_CALLS_LOCK) {
    w.cancelIssued = true;
    std::shared_ptr<WatchState> keep = w.weak_from_this().lock();
    if (!keep || !w.cancel || !*w.cancel) return;
    w.cancelUnderWay = true;
    try {
        std::thread([](LeftBehind, std::shared_ptr<WatchState> keep,
                       std::function<void()> cancel) { RunCancel(keep, cancel); },
                    LeftBehind(), std::move(keep), *w.cancel)
            .detach();
    } catch (const std::system_error&) {
        w.cancelUnderWay = false;  // no thread: given up without a cancel
    }
}

void GiveUp(Calls& c, WatchState& w) REQUIRES(VELMAR_CALLS_LOCK) {
    w.givenUp = true;
    w.lost = true;
    w.lostMessage = LostText(w.reason, w.kind, w.seconds);
    w.stopWanted = nullptr;
    w.parked.emplace();
    if (w.admitted) {
        // Counted as left behind from now on.
        w.admitted = false;
        --c.connectsAdmitted;
    }
    if (w.job) {
        std::exception_ptr error = ReasonError(w.reason, w.kind, w.seconds, false);
        // A login that waits in the driver manager's own work is held by an
        // earlier call that never returned (a driver with Threading=3).
        if (w.reason == Reason::Deadline && w.kind != OpKind::Statement &&
            w.kind != OpKind::Close && w.inDriver && w.what == DriverCall::Local)
            error = std::make_exception_ptr(
                DbError(W1250("Ovladač ODBC je stále zablokován dřívějším voláním, na které "
                              "server neodpověděl. Ukončete program a spusťte jej znovu."),
                        kStateLoginTimeout));
        w.job->error = error;
        w.job->givenUp = true;
        w.job->ended = true;
    }
    c.changed.notify_all();
}

// Decides for one operation under way; `next` gets the time it needs looking at again.
void Look(Calls& c, WatchState& w, CallClock::time_point now, CallClock::time_point& next)
    REQUIRES(VELMAR_CALLS_LOCK) {
    if (w.reason == Reason::None) {
        if (Interrupted(w)) {
            w.reason = Reason::Interrupt;
            w.giveUpAt = std::min(w.deadline, now + kGrace);
        } else if (w.stopWanted && now - w.start >= kStopPatience && w.stopWanted()) {
            w.reason = Reason::Stop;
            w.giveUpAt = std::min(w.deadline, now + kGrace);
        } else if (now >= w.deadline - kGrace) {
            w.reason = Reason::Deadline;
            w.giveUpAt = w.deadline;
        }
    }
    if (w.reason == Reason::None) {
        next = std::min(next, w.deadline - kGrace);
        return;
    }
    if (!w.cancelIssued && w.inDriver && w.what == DriverCall::Statement) StartCancel(w);
    if (now >= w.giveUpAt) {
        GiveUp(c, w);
        return;
    }
    next = std::min(next, w.giveUpAt);
}

void Watchdog() {
    Calls& c = TheCalls();
    Lock lock(VELMAR_CALLS_LOCK);
    for (;;) {
        const auto now = CallClock::now();
        auto next = CallClock::time_point::max();
        bool busy = false;
        for (WatchState* w : c.watches) {
            if (!w->inOp || w->givenUp) continue;
            busy = true;
            Look(c, *w, now, next);
        }
        if (busy || now - c.lastActivity < kIdleAfter) next = std::min(next, now + kPoll);
        c.watchdogAsleep = next == CallClock::time_point::max();
        if (c.watchdogAsleep)
            lock.Wait(c.wake);
        else
            lock.WaitUntil(c.wake, next);
    }
}

}  // namespace

void WakeWatchdog(Calls& c) {
    if (!c.watchdogStarted) {
        std::thread(Watchdog).detach();
        c.watchdogStarted = true;
    }
    if (c.watchdogAsleep) {
        c.watchdogAsleep = false;
        c.wake.notify_one();
    }
}

}  // namespace velmar::calls_detail
