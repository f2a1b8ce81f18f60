#include "connection/calls.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "connection/database.h"
#include "platform/platform.h"
#include "utils/cp1250.h"
#include "utils/text.h"

namespace velmar {

namespace calls_detail {

struct JobState {
    bool ended = false;
    bool givenUp = false;
    std::exception_ptr error;
};

// A thread that runs jobs, one after another: kept a while between them, so
// that a job costs a wake-up rather than a new thread with fresh stack pages.
struct JobThread {
    std::condition_variable wake;
    std::shared_ptr<JobState> job;  // the job to run next, or null
    std::function<void()> body;
};

enum class Reason { None, Deadline, Stop, Interrupt };

struct WatchState : std::enable_shared_from_this<WatchState> {
    std::shared_ptr<std::atomic<bool>> interrupted;
    std::function<void()> release;
    std::function<bool()> stopWanted;

    // The operation under way.
    bool inOp = false;
    bool login = false;
    int seconds = 0;
    CallClock::time_point start, deadline, giveUpAt;
    JobState* job = nullptr;  // its thread's job, alive while the operation is
    Reason reason = Reason::None;
    // The driver call under way in it.
    bool inDriver = false;
    DriverCall what = DriverCall::Local;
    const std::function<void()>* cancel = nullptr;  // the caller's, valid while inDriver

    bool cancelIssued = false;    // for this operation
    bool cancelUnderWay = false;  // inside the driver now
    // Cancels that have returned, holding the handles they went through: the
    // connection's own thread lets them go, and with them the handles.
    std::vector<std::function<void()>> returnedCancels;

    bool givenUp = false;  // the operation's thread parks when it comes back
    bool lost = false;
    std::string lostMessage;

    ~WatchState();
};

namespace {

// The state of every watch, job and cancel; one lock, taken twice around a
// statement and never by the driver's calls.
struct Calls {
    std::mutex mutex;
    std::condition_variable wake;     // the watchdog sleeps here
    std::condition_variable changed;  // a job ended, a cancel returned, an interrupt
    std::vector<WatchState*> watches;
    std::vector<JobThread*> idleJobThreads;
    bool watchdogStarted = false;
    bool watchdogAsleep = false;  // until woken: no deadline, nothing under way
    CallClock::time_point lastActivity{};
    int leftBehind = 0;
};

// Never destroyed: the watchdog, cancels and parked threads outlive main.
Calls& TheCalls() {
    static Calls* calls = new Calls;
    return *calls;
}

thread_local std::shared_ptr<JobState> t_job;

// After the last operation the watchdog keeps looking this long before it
// sleeps until woken: during a run the next operation then needs no wake-up.
constexpr std::chrono::seconds kIdleAfter{2};
// How long a job thread waits for the next job before it ends.
constexpr std::chrono::seconds kJobThreadKept{5};

}  // namespace
}  // namespace calls_detail

DbError TimeoutError(bool login, int seconds) {
    return login
               ? DbError(Format(W1250("Server neodpověděl na přihlášení do %d sekund."), {seconds}),
                         kStateLoginTimeout)
               : DbError(Format(W1250("Server neodpověděl na příkaz do %d sekund."), {seconds}),
                         kStateStatementTimeout);
}

namespace calls_detail {
namespace {

std::exception_ptr ReasonError(Reason reason, bool login, int seconds) {
    if (reason == Reason::Deadline) return std::make_exception_ptr(TimeoutError(login, seconds));
    return std::make_exception_ptr(EAbort());
}

std::string LostText(Reason reason, bool login, int seconds) {
    if (reason == Reason::Stop || reason == Reason::Interrupt)
        return W1250("Spojení s databází bylo ukončeno při přerušení. Připojte se znovu.");
    if (login) return W1250("Spojení s databází bylo ukončeno při přihlášení.");
    return Format(W1250("Spojení s databází bylo ukončeno, protože server neodpověděl do %d "
                        "sekund. Připojte se znovu."),
                  {seconds});
}

void StartCancel(Calls& c, WatchState& w) {
    w.cancelIssued = true;
    std::shared_ptr<WatchState> keep = w.weak_from_this().lock();
    if (!keep || !w.cancel || !*w.cancel) return;
    std::function<void()> cancel = *w.cancel;
    w.cancelUnderWay = true;
    ++c.leftBehind;
    try {
        std::thread([&c, keep = std::move(keep), cancel = std::move(cancel)]() mutable {
            try {
                cancel();
            } catch (...) {
                // The operation's own ending is what counts.
            }
            {
                std::lock_guard lock(c.mutex);
                keep->returnedCancels.push_back(std::move(cancel));
                keep->cancelUnderWay = false;
                --c.leftBehind;
            }
            c.changed.notify_all();
            keep.reset();  // the last of a forsaken connection goes here
        }).detach();
    } catch (const std::system_error&) {
        w.cancelUnderWay = false;  // no thread: given up without a cancel
        --c.leftBehind;
    }
}

void GiveUp(Calls& c, WatchState& w) {
    w.givenUp = true;
    w.lost = true;
    w.lostMessage = LostText(w.reason, w.login, w.seconds);
    w.stopWanted = nullptr;
    ++c.leftBehind;
    if (w.job) {
        std::exception_ptr error = ReasonError(w.reason, w.login, w.seconds);
        // A login that waits in the driver manager's own work is held by an
        // earlier call that never returned (a driver with Threading=3).
        if (w.reason == Reason::Deadline && w.login && w.inDriver && w.what == DriverCall::Local)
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
void Look(Calls& c, WatchState& w, CallClock::time_point now, CallClock::time_point& next) {
    if (w.reason == Reason::None) {
        if (w.interrupted && *w.interrupted) {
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
    if (!w.cancelIssued && w.inDriver && w.what == DriverCall::Statement) StartCancel(c, w);
    if (now >= w.giveUpAt) {
        GiveUp(c, w);
        return;
    }
    next = std::min(next, w.giveUpAt);
}

void Watchdog() {
    Calls& c = TheCalls();
    std::unique_lock lock(c.mutex);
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
            c.wake.wait(lock);
        else
            c.wake.wait_until(lock, next);
    }
}

// Comes back from the driver no more: waits for its cancel, frees the
// handles and sleeps for good. The code that started the operation may be
// gone; nothing of it is touched.
[[noreturn]] void Park(Calls& c, std::unique_lock<std::mutex>& lock, WatchState& w) {
    c.changed.wait(lock, [&w] { return !w.cancelUnderWay; });
    std::function<void()> release = std::move(w.release);
    w.release = nullptr;
    auto cancels = std::move(w.returnedCancels);
    lock.unlock();
    cancels.clear();
    try {
        if (release) release();
    } catch (...) {
    }
    lock.lock();
    --c.leftBehind;
    lock.unlock();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace

WatchState::~WatchState() {
    Calls& c = TheCalls();
    std::lock_guard lock(c.mutex);
    c.watches.erase(std::remove(c.watches.begin(), c.watches.end(), this), c.watches.end());
}

}  // namespace calls_detail

using namespace calls_detail;

// --- Job ---

namespace calls_detail {
namespace {

void ServeJobs(JobThread* self) {
    Calls& c = TheCalls();
    std::unique_lock lock(c.mutex);
    for (;;) {
        std::shared_ptr<JobState> job = std::move(self->job);
        std::function<void()> body = std::move(self->body);
        lock.unlock();
        t_job = job;
        std::exception_ptr error;
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
        // What the body holds goes before the job counts as ended.
        body = nullptr;
        t_job.reset();
        lock.lock();
        // Handed over, not shared: whoever reads the error also frees it. A
        // job given up keeps the error its caller was told.
        if (!job->givenUp) job->error = std::move(error);
        job->ended = true;
        c.changed.notify_all();
        job.reset();
        c.idleJobThreads.push_back(self);
        if (!self->wake.wait_for(lock, kJobThreadKept, [self] { return self->job != nullptr; })) {
            std::erase(c.idleJobThreads, self);
            lock.unlock();
            delete self;
            return;
        }
    }
}

}  // namespace
}  // namespace calls_detail

Job::Job(std::function<void()> body) : state_(std::make_shared<JobState>()) {
    Calls& c = TheCalls();
    std::unique_lock lock(c.mutex);
    if (!c.idleJobThreads.empty()) {
        JobThread* thread = c.idleJobThreads.back();
        c.idleJobThreads.pop_back();
        thread->job = state_;
        thread->body = std::move(body);
        thread->wake.notify_one();
        return;
    }
    lock.unlock();
    auto* thread = new JobThread{{}, state_, std::move(body)};
    try {
        std::thread(ServeJobs, thread).detach();
    } catch (...) {
        delete thread;
        throw;
    }
}

// A job given up leaves its thread parked; any other has ended by now.
Job::~Job() {
    Wait();
}

void Job::Wait() {
    Calls& c = TheCalls();
    std::unique_lock lock(c.mutex);
    c.changed.wait(lock, [this] { return state_->ended; });
}

bool Job::GivenUp() const {
    std::lock_guard lock(TheCalls().mutex);
    return state_->givenUp;
}

std::exception_ptr Job::Error() const {
    std::lock_guard lock(TheCalls().mutex);
    return state_->error;
}

bool Job::OnJobThread() {
    return t_job != nullptr;
}

void Job::Run(std::function<void()> body) {
    Job job(std::move(body));
    job.Wait();
    if (auto error = job.Error()) std::rethrow_exception(error);
}

// --- Watch ---

Watch::Watch(std::shared_ptr<std::atomic<bool>> interrupted, std::function<void()> release)
    : state_(std::make_shared<WatchState>()) {
    state_->interrupted = std::move(interrupted);
    state_->release = std::move(release);
    Calls& c = TheCalls();
    std::lock_guard lock(c.mutex);
    c.watches.push_back(state_.get());
    if (!c.watchdogStarted) {
        std::thread(Watchdog).detach();
        c.watchdogStarted = true;
    }
}

Watch::~Watch() {
    Calls& c = TheCalls();
    std::vector<std::function<void()>> cancels;
    {
        std::lock_guard lock(c.mutex);
        cancels = std::move(state_->returnedCancels);
        state_->release = nullptr;
        state_->stopWanted = nullptr;
    }
}

void Watch::SetStopCheck(std::function<bool()> stopWanted) {
    std::lock_guard lock(TheCalls().mutex);
    if (!state_->givenUp) state_->stopWanted = std::move(stopWanted);
}

void Watch::Begin(CallClock::time_point deadline, bool login, int seconds) {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    std::vector<std::function<void()>> cancels;
    {
        std::unique_lock lock(c.mutex);
        if (w.lost) throw DbError(w.lostMessage, kStateConnectionLost);
        const auto settled = [&] { return !w.cancelUnderWay || (w.interrupted && *w.interrupted); };
        if (!c.changed.wait_until(lock, deadline, settled)) {
            // A cancel that never returns holds the connection like a stuck call.
            w.lost = true;
            w.lostMessage = LostText(Reason::Deadline, login, seconds);
            throw TimeoutError(login, seconds);
        }
        if (w.interrupted && *w.interrupted) throw EAbort();
        cancels = std::move(w.returnedCancels);
        w.inOp = true;
        w.login = login;
        w.seconds = seconds;
        w.start = CallClock::now();
        w.deadline = deadline;
        w.job = t_job.get();
        w.reason = Reason::None;
        w.cancelIssued = false;
        if (c.watchdogAsleep) {
            c.watchdogAsleep = false;
            c.wake.notify_one();
        }
    }
    // The handles the earlier cancels went through are let go here, on the
    // connection's own thread.
    cancels.clear();
}

void Watch::End(std::exception_ptr failure) {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    std::unique_lock lock(c.mutex);
    if (w.givenUp) Park(c, lock, w);
    w.inOp = false;
    c.lastActivity = CallClock::now();
    const Reason reason = w.reason;
    w.reason = Reason::None;
    lock.unlock();
    // A cancelled operation that failed failed because of the cancel; an
    // interrupt ends it whatever it answered.
    if (reason == Reason::Interrupt || (reason != Reason::None && failure))
        std::rethrow_exception(ReasonError(reason, w.login, w.seconds));
    if (failure) std::rethrow_exception(failure);
}

void Watch::Enter(DriverCall what, const std::function<void()>& cancel) {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    std::unique_lock lock(c.mutex);
    if (w.givenUp) Park(c, lock, w);
    if (w.reason != Reason::None) {
        lock.unlock();
        std::rethrow_exception(ReasonError(w.reason, w.login, w.seconds));
    }
    w.inDriver = true;
    w.what = what;
    w.cancel = &cancel;
}

void Watch::Leave() {
    Calls& c = TheCalls();
    WatchState& w = *state_;
    std::unique_lock lock(c.mutex);
    w.inDriver = false;
    w.cancel = nullptr;
    if (w.givenUp) Park(c, lock, w);
}

bool Watch::Lost() const {
    std::lock_guard lock(TheCalls().mutex);
    return state_->lost;
}

std::string Watch::LostMessage() const {
    std::lock_guard lock(TheCalls().mutex);
    return state_->lostMessage;
}

bool Watch::GivingUp() const {
    std::lock_guard lock(TheCalls().mutex);
    return state_->reason != Reason::None;
}

bool Watch::CancelUnderWay() const {
    std::lock_guard lock(TheCalls().mutex);
    return state_->cancelUnderWay;
}

// --- The process ---

void WakeForInterrupt() {
    Calls& c = TheCalls();
    {
        std::lock_guard lock(c.mutex);
        c.watchdogAsleep = false;
    }
    c.wake.notify_one();
    c.changed.notify_all();
}

int CallsLeftBehind() {
    std::lock_guard lock(TheCalls().mutex);
    return TheCalls().leftBehind;
}

bool WaitForCancels(std::chrono::milliseconds bound) {
    Calls& c = TheCalls();
    std::unique_lock lock(c.mutex);
    return c.changed.wait_for(lock, bound, [&c] {
        return std::none_of(c.watches.begin(), c.watches.end(),
                            [](const WatchState* w) { return w->cancelUnderWay; });
    });
}

void ExitIfCallsLeftBehind(int status) {
    if (CallsLeftBehind() == 0) return;
    platform::ExitNow(status);
}

}  // namespace velmar
