// The deadline of every call that waits for a server: calls that answer,
// calls that answer their cancel, calls that never return, a cancel that
// never returns, a stop and an interrupt. The calls here stand in for a
// driver's: they block until the test lets them go.
#include "connection/call_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace velmar;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Holds a call until it is opened.
class Gate {
  public:
    // Notifies under the lock: the gate may go as soon as its waiter runs.
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }
    bool WaitFor(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return opened_.wait_for(lock, bound, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits, bounded, until the threads left behind are back to `count`.
bool LeftBehindReturnsTo(int count) {
    const auto until = Clock::now() + 5s;
    while (CallWorker::LeftBehind() != count && Clock::now() < until)
        std::this_thread::sleep_for(5ms);
    return CallWorker::LeftBehind() == count;
}

}  // namespace

TEST(CallWorker, AnAnswerIsGivenAsItCame) {
    CallWorker worker;
    int value = 0;
    CallWorker::Limits limits;
    limits.deadline = Clock::now() + 10s;
    const auto answered = worker.Run([&] { value = 42; }, limits);
    EXPECT_EQ(answered.ending, CallWorker::Ending::Answered);
    EXPECT_TRUE(answered.returned);
    EXPECT_FALSE(answered.error);
    EXPECT_EQ(value, 42);

    const auto failed = worker.Run([] { throw std::runtime_error("refused"); }, limits);
    EXPECT_EQ(failed.ending, CallWorker::Ending::Answered);
    ASSERT_TRUE(failed.error);
    try {
        std::rethrow_exception(failed.error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_FALSE(worker.Abandoned());
}

// A call that cannot be cancelled (a connect) is given up at the deadline and
// left to its thread, which frees what it holds when it returns at last.
TEST(CallWorker, ACallThatNeverReturnsIsAbandonedAtTheDeadline) {
    const int before = CallWorker::LeftBehind();
    Gate gate;
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    const auto start = Clock::now();
    {
        CallWorker worker;
        CallWorker::Limits limits;
        limits.deadline = start + 1500ms;
        const auto outcome = worker.Run([&gate, held = std::move(held)] { gate.Wait(); }, limits);
        EXPECT_EQ(outcome.ending, CallWorker::Ending::Deadline);
        EXPECT_FALSE(outcome.returned);
        EXPECT_TRUE(worker.Abandoned());
    }
    const double took = Since(start);
    EXPECT_GE(took, 1.45);
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(CallWorker::LeftBehind(), before + 1);
    EXPECT_FALSE(watch.expired());
    gate.Open();
    EXPECT_TRUE(LeftBehindReturnsTo(before));
    EXPECT_TRUE(watch.expired());
}

// The cancel comes a grace time before the deadline; the call's answer to it
// is the outcome, and the worker takes the next call.
TEST(CallWorker, ACallThatAnswersItsCancelIsNotAbandoned) {
    CallWorker worker;
    Gate gate;
    Clock::time_point cancelledAt{};
    const auto start = Clock::now();
    CallWorker::Limits limits;
    limits.deadline = start + 2s;
    limits.cancel = [&] {
        cancelledAt = Clock::now();
        gate.Open();
    };
    const auto outcome = worker.Run(
        [&] {
            gate.Wait();
            throw std::runtime_error("cancelled");
        },
        limits);
    EXPECT_EQ(outcome.ending, CallWorker::Ending::Deadline);
    EXPECT_TRUE(outcome.returned);
    EXPECT_TRUE(outcome.error);
    const double cancelAfter = std::chrono::duration<double>(cancelledAt - start).count();
    EXPECT_GE(cancelAfter, 1.45);
    EXPECT_LT(cancelAfter, 1.8);
    EXPECT_FALSE(worker.Abandoned());
    int value = 0;
    limits.deadline = Clock::now() + 10s;
    EXPECT_TRUE(worker.Run([&] { value = 1; }, limits).returned);
    EXPECT_EQ(value, 1);
}

// A cancel that waits for the server too keeps nobody waiting.
TEST(CallWorker, ACancelThatNeverReturnsDoesNotHoldTheCaller) {
    const int before = CallWorker::LeftBehind();
    Gate gate, returned;
    // A caller held by the cancel is let go at last, to fail rather than hang.
    std::thread watchdog([&] {
        if (!returned.WaitFor(5s)) gate.Open();
    });
    const auto start = Clock::now();
    {
        CallWorker worker;
        CallWorker::Limits limits;
        limits.deadline = start + 1500ms;
        limits.cancel = [&gate] { gate.Wait(); };
        const auto outcome = worker.Run([&gate] { gate.Wait(); }, limits);
        EXPECT_FALSE(outcome.returned);
    }
    EXPECT_LT(Since(start), 2.0);
    returned.Open();
    watchdog.join();
    EXPECT_EQ(CallWorker::LeftBehind(), before + 2);
    gate.Open();
    EXPECT_TRUE(LeftBehindReturnsTo(before));
}

// A stop lets a waiting call go on for a second, then cancels it; an interrupt
// cancels it at once. A call that answers is not disturbed by either.
TEST(CallWorker, StopAndInterruptGiveUpAWaitingCall) {
    const struct {
        const char* name;
        bool stop;
        bool interrupt;
        double earliest, latest;  // seconds from the start to the outcome
    } cases[] = {
        {"stop wanted from the start", true, false, 1.0, 1.5},
        {"interrupted at 0.2 s", false, true, 0.2, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallWorker worker;
        Gate gate;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> interrupted{false};
        const std::function<bool()> stopWanted = [&] { return c.stop; };
        CallWorker::Limits limits;
        limits.deadline = Clock::now() + 30s;
        limits.cancel = [&] {
            cancelled = true;
            gate.Open();
        };
        limits.stopWanted = &stopWanted;
        limits.interrupted = &interrupted;
        std::thread interrupter([&] {
            std::this_thread::sleep_for(200ms);
            if (c.interrupt) interrupted = true;
        });
        const auto start = Clock::now();
        const auto outcome = worker.Run([&] { gate.Wait(); }, limits);
        const double took = Since(start);
        interrupter.join();
        EXPECT_EQ(outcome.ending, CallWorker::Ending::Stopped);
        EXPECT_TRUE(outcome.returned);
        EXPECT_TRUE(cancelled);
        EXPECT_GE(took, c.earliest);
        EXPECT_LT(took, c.latest);

        limits.cancel = nullptr;
        const auto quick = worker.Run([] {}, limits);
        EXPECT_EQ(quick.ending, CallWorker::Ending::Answered);
    }
}
