// The call model with driver calls of our own that block until the test lets
// them go: deadlines, cancels that come late or never return, stops,
// interrupts, and a job given up while its thread is still in the driver.
#include "connection/calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "utils/cp1250.h"

using namespace velmar;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Holds a call until it is opened.
class Gate {
  public:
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
    bool IsOpen() {
        std::lock_guard lock(mutex_);
        return open_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool LeftBehindReturnsTo(int count) {
    const auto until = Clock::now() + 5s;
    while (CallsLeftBehind() != count && Clock::now() < until) std::this_thread::sleep_for(5ms);
    return CallsLeftBehind() == count;
}

// A connection as the model sees it: a watch, and how many of its driver
// calls are inside the "driver" at a time.
struct Line {
    std::shared_ptr<std::atomic<bool>> interrupted = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> released{0};
    Watch watch{interrupted, [this] { ++released; }};
    std::atomic<int> inDriver{0};

    // One operation with the given deadline, made of `calls` driver calls.
    void Operation(std::chrono::milliseconds deadline,
                   const std::vector<std::function<void()>>& calls,
                   const std::function<void()>& cancel = {}, OpKind kind = OpKind::Statement) {
        watch.Begin(Clock::now() + deadline, kind, 9);
        std::exception_ptr failure;
        try {
            for (size_t i = 0; i < calls.size(); ++i)
                watch.Call(i == 0 ? DriverCall::Statement : DriverCall::Other,
                           i == 0 ? cancel : std::function<void()>{}, [&] {
                               ++inDriver;
                               calls[i]();
                               --inDriver;
                               return 0;
                           });
        } catch (...) {
            failure = std::current_exception();
        }
        watch.End(failure);
    }
};

std::string MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return "EAbort";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The statement answered after its cancel, and its rows were not read: it ran.
const std::string kStatementTimeout = W1250(
    "Server neodpověděl na příkaz do 9 sekund. Server jej přesto mohl provést nebo jej může "
    "provést ještě později.");

}  // namespace

TEST(Calls, AnAnswerAndAFailureAreGivenAsTheyCame) {
    Line line;
    int value = 0;
    Job::Run([&] { line.Operation(10s, {[&] { value = 42; }}); });
    EXPECT_EQ(value, 42);
    try {
        Job::Run([&] { line.Operation(10s, {[] { throw std::runtime_error("refused"); }}); });
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_FALSE(line.watch.Lost());
}

// A job's error goes to its caller whole: the job's thread, which then waits
// for its next job, keeps no share of it. The caller's catch is the last to
// hold it, so it is freed there and not later on the other thread while the
// caller may still read it.
TEST(Calls, AFailureIsFreedByTheCallerThatReadIt) {
    struct Refused : std::runtime_error {
        std::atomic<std::thread::id>* freedOn;
        explicit Refused(std::atomic<std::thread::id>* where)
            : std::runtime_error("refused"), freedOn(where) {}
        Refused(const Refused&) = default;
        ~Refused() override { freedOn->store(std::this_thread::get_id()); }
    };
    std::atomic<std::thread::id> freedOn;
    try {
        Job::Run([&] { throw Refused(&freedOn); });
        ADD_FAILURE() << "no failure";
    } catch (const Refused& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_EQ(freedOn.load(), std::this_thread::get_id());
}

// A call that cannot be cancelled (a connect) is given up at the deadline:
// the owner has the timeout then, and the job's thread, let go at last,
// frees the handles and never comes back into the code that started it.
TEST(Calls, AJobStuckInTheDriverIsGivenUpAtTheDeadline) {
    const int before = CallsLeftBehind();
    Line line;
    Gate driver;
    std::atomic<bool> cameBack{false};
    const auto start = Clock::now();
    std::exception_ptr error;
    bool givenUp = false;
    {
        Job job([&] {
            line.watch.Begin(Clock::now() + 1500ms, OpKind::Connect, 3);
            line.watch.Call(DriverCall::Connect, {}, [&] {
                driver.Wait();
                return 0;
            });
            line.watch.End(nullptr);
            cameBack = true;
        });
        job.Wait();
        givenUp = job.GivenUp();
        error = job.Error();
    }
    const double took = Since(start);
    EXPECT_TRUE(givenUp);
    EXPECT_EQ(MessageOf(error), W1250("Server neodpověděl na přihlášení do 3 sekund."));
    EXPECT_GE(took, 1.45);
    EXPECT_LT(took, 2.0);
    EXPECT_TRUE(line.watch.Lost());
    EXPECT_EQ(CallsLeftBehind(), before + 1);
    EXPECT_EQ(line.released, 0);
    driver.Open();
    EXPECT_TRUE(LeftBehindReturnsTo(before));
    EXPECT_EQ(line.released, 1);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(cameBack);
    // Later operations fail at once with the reason.
    EXPECT_THROW(Job::Run([&] { line.Operation(10s, {[] {}}); }), DbError);
}

// The cancel comes kGrace before the deadline, while the statement is still
// inside the driver, and is slow to return. The statement answers meanwhile.
// No driver call of the connection runs beside the cancel: the operation
// makes no further call (a fetch would meet the cancel), and the next
// operation starts only once the cancel has returned. The handle the cancel
// went through is let go on the connection's thread.
TEST(Calls, ALateCancelReachesOnlyItsOwnCall) {
    const struct {
        const char* name;
        bool fetchAfter;
        std::string outcome;  // of the cancelled operation
    } cases[] = {
        {"the statement answers: its answer stands", false, ""},
        {"rows to fetch: the fetch is not made", true, kStatementTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        Gate statement, cancelEntered, cancelMayReturn, secondStarted;
        std::atomic<int> callsBesideCancel{-1};
        std::atomic<bool> fetched{false};
        std::thread::id cancelFreedOn;
        std::thread::id jobThread;
        auto handle = std::shared_ptr<int>(new int(0), [&](int* p) {
            cancelFreedOn = std::this_thread::get_id();
            delete p;
        });
        std::function<void()> cancel = [&, handle] {
            cancelEntered.Open();
            cancelMayReturn.Wait();
            callsBesideCancel = line.inDriver.load();
        };
        handle.reset();
        std::string first = "none";
        std::thread opener([&] {
            cancelEntered.Wait();
            statement.Open();
            // The next operation must not start while the cancel is inside.
            EXPECT_FALSE(secondStarted.WaitFor(300ms));
            cancelMayReturn.Open();
        });
        Job::Run([&] {
            jobThread = std::this_thread::get_id();
            std::vector<std::function<void()>> calls{[&] { statement.Wait(); }};
            if (c.fetchAfter) calls.push_back([&] { fetched = true; });
            try {
                line.Operation(1000ms, calls, cancel);
                first = "";
            } catch (...) {
                first = MessageOf(std::current_exception());
            }
            cancel = nullptr;
            line.Operation(10s, {[&] { secondStarted.Open(); }});
        });
        opener.join();
        EXPECT_EQ(first, c.outcome);
        EXPECT_FALSE(fetched);
        EXPECT_EQ(callsBesideCancel, 0);
        EXPECT_TRUE(secondStarted.IsOpen());
        EXPECT_EQ(cancelFreedOn, jobThread);
        EXPECT_FALSE(line.watch.Lost());
    }
}

// A cancel that never returns holds the connection like a stuck call: the
// next operation waits for it within its own deadline, then the connection
// is lost. The cancel counts as left behind until it returns.
TEST(Calls, ACancelThatNeverReturnsLosesTheConnection) {
    const int before = CallsLeftBehind();
    Line line;
    Gate cancelReturns, cancelEntered;
    const std::function<void()> cancel = [&] {
        cancelEntered.Open();
        cancelReturns.Wait();
    };
    // The statement answers as the cancel comes: its answer stands.
    EXPECT_NO_THROW(
        Job::Run([&] { line.Operation(1000ms, {[&] { cancelEntered.Wait(); }}, cancel); }));
    EXPECT_EQ(CallsLeftBehind(), before + 1);
    const auto start = Clock::now();
    EXPECT_THROW(Job::Run([&] { line.Operation(800ms, {[] {}}); }), DbError);
    EXPECT_GE(Since(start), 0.75);
    EXPECT_LT(Since(start), 1.5);
    EXPECT_TRUE(line.watch.Lost());
    cancelReturns.Open();
    EXPECT_TRUE(LeftBehindReturnsTo(before));
}

// A stop lets a waiting statement go on for a second, then cancels it; an
// interrupt cancels it at once, and every later operation too. A statement
// that answers first is not disturbed.
TEST(Calls, StopAndInterruptGiveUpAWaitingStatement) {
    const struct {
        const char* name;
        bool stop;
        bool interrupt;
        double earliest, latest;  // seconds from the start to the outcome
    } cases[] = {
        {"stop wanted from the start", true, false, 1.0, 1.4},
        {"interrupted at 0.2 s", false, true, 0.2, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        Gate statement;
        line.watch.SetStopCheck([&] { return c.stop; });
        // Answers at once: not disturbed by a stop.
        EXPECT_NO_THROW(Job::Run([&] { line.Operation(30s, {[] {}}); }));
        std::thread interrupter([&] {
            std::this_thread::sleep_for(200ms);
            if (c.interrupt) {
                *line.interrupted = true;
                WakeForInterrupt();
            }
        });
        const auto start = Clock::now();
        std::string outcome;
        try {
            Job::Run([&] {
                line.Operation(30s, {[&] {
                                   statement.Wait();
                                   throw std::runtime_error("canceling statement");
                               }},
                               [&] { statement.Open(); });
            });
        } catch (...) {
            outcome = MessageOf(std::current_exception());
        }
        const double took = Since(start);
        interrupter.join();
        EXPECT_EQ(outcome, "EAbort");
        EXPECT_GE(took, c.earliest);
        EXPECT_LT(took, c.latest);
        EXPECT_FALSE(line.watch.Lost());
        EXPECT_TRUE(WaitForCancels(1s));
        if (c.interrupt)
            EXPECT_THROW(Job::Run([&] { line.Operation(30s, {[] {}}); }), EAbort);
        else
            EXPECT_NO_THROW(Job::Run([&] { line.Operation(30s, {[] {}}); }));
    }
}

// A connect under way counts against the bound as if it were left behind
// already: with one place left below kMaxLeftBehind, a second connect that
// begins while the first still waits in the driver is refused at once, and
// is admitted once the first has ended.
TEST(Calls, AConnectUnderWayCountsAgainstTheBound) {
    // The cancels of earlier tests have left the drivers by now.
    ASSERT_TRUE(LeftBehindReturnsTo(0));
    const int before = 0;
    Gate stuckMayReturn;
    std::vector<std::unique_ptr<Line>> stuck;
    while (CallsLeftBehind() < kMaxLeftBehind - 1) {
        auto& line = *stuck.emplace_back(std::make_unique<Line>());
        EXPECT_THROW(Job::Run([&] {
                         line.Operation(100ms, {[&] { stuckMayReturn.Wait(); }}, {},
                                        OpKind::Connect);
                     }),
                     DbError);
    }
    Line first, second;
    Gate firstInDriver, firstMayReturn;
    std::thread connecting([&] {
        Job::Run([&] {
            first.Operation(10s, {[&] {
                                firstInDriver.Open();
                                firstMayReturn.Wait();
                            }},
                            {}, OpKind::Connect);
        });
    });
    firstInDriver.Wait();
    const auto refused = Clock::now();
    try {
        Job::Run([&] { second.Operation(10s, {[] {}}, {}, OpKind::Connect); });
        ADD_FAILURE() << "a connect past the bound was admitted";
    } catch (const DbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  W1250("Přihlášení není možné: příliš mnoho dřívějších volání ovladače ODBC "
                        "stále čeká na server, který neodpověděl. Ukončete program a spusťte "
                        "jej znovu."));
    }
    EXPECT_LT(Since(refused), 0.1);
    firstMayReturn.Open();
    connecting.join();
    EXPECT_NO_THROW(Job::Run([&] { second.Operation(10s, {[] {}}, {}, OpKind::Connect); }));
    stuckMayReturn.Open();
    EXPECT_TRUE(LeftBehindReturnsTo(before));
}
