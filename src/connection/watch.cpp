// The watch: an operation's begin and end, each driver call inside it, and
// the parking of a thread that was given up.
#include "connection/watch.h"

#include <algorithm>
#include <thread>

#include "connection/calls_state.h"
#include "utils/cp1250.h"

namespace velmar {

namespace calls_detail {

[[noreturn]] void Park(Calls& c, Lock& lock, WatchState& w) {
    while (w.cancelUnderWay) lock.Wait(c.changed);
    // Declared first, so that the count goes last.
    std::optional<LeftBehind> counted = std::move(w.parked);
    std::function<void()> release = std::move(w.release);
    w.release = nullptr;
    auto cancels = std::move(w.returnedCancels);
    w.returnedCancels.clear();
    w.open = false;
    // The lock's scope never ends: this thread does not come back.
    VELMAR_CALLS_LOCK.unlock();
    cancels.clear();
    try {
        if (release) release();
    } catch (...) {
    }
    release = nullptr;
    counted.reset();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

WatchState::~WatchState() {
    Calls& c = TheCalls();
    Lock lock(VELMAR_CALLS_LOCK);
    std::erase(c.watches, this);
}

}  // namespace calls_detail

using namespace calls_detail;

Watch::Watch(std::shared_ptr<std::atomic<bool>> interrupted, std::function<void()> release)
    : state_(std::make_shared<WatchState>()) {
    state_->interrupted = std::move(interrupted);
    Calls& c = TheCalls();
    Lock lock(VELMAR_CALLS_LOCK);
    state_->release = std::move(release);
    c.watches.push_back(state_.get());
}

Watch::~Watch() {
    Close();
}

void Watch::Close() {
    std::vector<std::function<void()>> cancels;
    {
        Lock lock(VELMAR_CALLS_LOCK);
        cancels = std::move(state_->returnedCancels);
        state_->returnedCancels.clear();
        state_->open = false;
        state_->release = nullptr;
        state_->stopWanted = nullptr;
    }
    // Whatever a returned cancel still holds is not this thread's to free
    // outside an operation.
    if (!cancels.empty())
        RunLeftBehind([cancels = std::move(cancels)]() mutable { cancels.clear(); });
}

void Watch::SetStopCheck(std::function<bool()> stopWanted) {
    Lock lock(VELMAR_CALLS_LOCK);
    if (!state_->givenUp) state_->stopWanted = std::move(stopWanted);
}

void Watch::Begin(CallClock::time_point deadline, OpKind kind, int seconds) {
    std::vector<std::function<void()>> cancels;
    BeginLocked(deadline, kind, seconds, cancels);
    // The handles the earlier cancels went through are let go here, on the
    // connection's own thread, inside the operation.
    cancels.clear();
}

void Watch::BeginLocked(CallClock::time_point deadline, OpKind kind, int seconds,
                        std::vector<std::function<void()>>& cancels) {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    Lock lock(VELMAR_CALLS_LOCK);
    if (w.lost) throw DbError(w.lostMessage, kStateConnectionLost);
    // A disconnect goes ahead of an interrupt: it is what the interrupt
    // wants. It waits for no cancel then; it leaves the handles to it.
    const bool closing = kind == OpKind::Close;
    while (w.cancelUnderWay && !Interrupted(w)) {
        if (!lock.WaitUntil(c.changed, deadline) && w.cancelUnderWay && !Interrupted(w)) {
            // A cancel that never returns holds the connection like a stuck call.
            w.lost = true;
            w.lostMessage = LostText(Reason::Deadline, kind, seconds);
            if (kind == OpKind::Connect || kind == OpKind::Login) throw LoginTimeout(seconds);
            throw StatementTimeout(seconds, true);
        }
    }
    if (!closing && Interrupted(w)) throw EAbort();
    if (kind == OpKind::Connect) {
        // Checked and counted in one step: two connects at once cannot
        // both pass the bound.
        if (c.leftBehind + c.connectsAdmitted >= kMaxLeftBehind)
            throw DbError(
                W1250("Přihlášení není možné: příliš mnoho dřívějších volání ovladače ODBC "
                      "stále čeká na server, který neodpověděl. Ukončete program a "
                      "spusťte jej znovu."));
        ++c.connectsAdmitted;
        w.admitted = true;
    }
    cancels = std::move(w.returnedCancels);
    w.returnedCancels.clear();
    w.inOp = true;
    w.kind = kind;
    w.seconds = seconds;
    w.start = CallClock::now();
    w.deadline = deadline;
    w.job = ThisJob().get();
    w.reason = Reason::None;
    w.cancelIssued = false;
    w.cancelConfirmed = false;
    WakeWatchdog(c);
}

void Watch::End(std::exception_ptr failure) {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    Lock lock(VELMAR_CALLS_LOCK);
    if (w.givenUp) Park(c, lock, w);
    w.inOp = false;
    if (w.admitted) {
        w.admitted = false;
        --c.connectsAdmitted;
    }
    c.lastActivity = CallClock::now();
    const Reason reason = w.reason;
    w.reason = Reason::None;
    const OpKind kind = w.kind;
    const int seconds = w.seconds;
    const bool confirmed = w.cancelConfirmed;
    lock.Unlock();
    // A cancelled operation that failed failed because of the cancel; an
    // interrupt ends it whatever it answered, a disconnect but for its failure.
    if (kind != OpKind::Close &&
        (reason == Reason::Interrupt || (reason != Reason::None && failure)))
        std::rethrow_exception(ReasonError(reason, kind, seconds, confirmed));
    if (failure) std::rethrow_exception(failure);
}

void Watch::Enter(DriverCall what, const std::function<void()>& cancel) {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    Lock lock(VELMAR_CALLS_LOCK);
    if (w.givenUp) Park(c, lock, w);
    if (w.reason != Reason::None && what != DriverCall::Release) {
        const auto error = ReasonError(w.reason, w.kind, w.seconds, w.cancelConfirmed);
        lock.Unlock();
        std::rethrow_exception(error);
    }
    w.inDriver = true;
    w.what = what;
    w.cancel = &cancel;
}

void Watch::Leave() {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    Lock lock(VELMAR_CALLS_LOCK);
    w.inDriver = false;
    w.cancel = nullptr;
    if (w.givenUp) Park(c, lock, w);
}

void Watch::CancelConfirmed() {
    Lock lock(VELMAR_CALLS_LOCK);
    if (state_->cancelIssued) state_->cancelConfirmed = true;
}

bool Watch::Lost() const {
    Lock lock(VELMAR_CALLS_LOCK);
    return state_->lost;
}

std::string Watch::LostMessage() const {
    Lock lock(VELMAR_CALLS_LOCK);
    return state_->lostMessage;
}

bool Watch::GivingUp() const {
    Lock lock(VELMAR_CALLS_LOCK);
    return state_->reason != Reason::None;
}

bool Watch::CancelUnderWay() const {
    Lock lock(VELMAR_CALLS_LOCK);
    return state_->cancelUnderWay;
}

}  // namespace velmar
