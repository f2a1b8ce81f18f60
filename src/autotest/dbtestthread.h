// The automatic database test: 18 steps run on the window's connection in a
// background thread, reported through three events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "autotest/failure.h"
#include "connection/database.h"
#include "connection/server_kind.h"
#include "utils/text.h"

namespace velmar {

class TDbTestThread {
  public:
    // Runs a call on the main thread and waits for it; an exception thrown
    // by the call is rethrown in the caller. Empty: a direct call.
    using Synchronizer = std::function<void(const std::function<void()>&)>;

    explicit TDbTestThread(Synchronizer synchronize = {});
    // Requests termination, wakes the thread and waits for it.
    ~TDbTestThread();
    TDbTestThread(const TDbTestThread&) = delete;
    TDbTestThread& operator=(const TDbTestThread&) = delete;

    // Every wake-up performs exactly one run, on the runner's own thread
    // (started by the first); none is lost. Call it from one thread only.
    void Resume();
    // Ends the thread after the run under way (which then stops at its next
    // stop check) or at once when it sleeps.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    void WaitFor();

    bool Failed = false;
    std::string MessageText;
    std::int32_t StepCount = 0;
    std::int32_t CurrentStep = 0;
    velmar::Connection* Connection = nullptr;
    std::atomic<bool> StopRequested{false};
    velmar::ServerKind ServerKind = UNKNOWN;
    bool UseCp1250 = false;
    bool UseUtf8 = false;

    std::function<void(std::int32_t stepCount)> OnTestStart;
    std::function<void(const std::string& text, std::int32_t step)> OnTestMessage;
    std::function<void(bool failed, const std::string& text)> OnTestDone;

    // The SQLSTATE and native code of the database error that ended the last
    // run, for the remedies; empty and 0 when it ended otherwise.
    std::string FailureSqlState;
    std::int32_t FailureNativeCode = 0;

    // The last run's failure, read while its done event is delivered;
    // nothing after a successful run. It names no data source or user.
    std::optional<FailureSignature> LastFailure() const;

    // Operations the steps are built from; public so that tests can drive
    // single steps on a connection of their choice.
    void LogText(const std::string& text);
    std::unique_ptr<Query> NewQuery();
    void ExecSql(const std::string& statement);
    void ExecSqlFmt(std::string_view pattern, std::initializer_list<FormatArg> args);
    std::string EscapeString(std::string_view value) const;
    std::string FromDbText(std::string_view text) const;
    void CheckStop() const;

    // One whole run, its statements on a job's thread: the caller's when it
    // is one, else a job of its own that the calling thread (the runner's
    // own, or a test's) waits for.
    void RunOnce();
    // Ends a run that RunOnce made on the caller's job, when that job was
    // given up: `failure` (or the step's own, where a rollback after it was
    // given up) is the verdict, and the done event follows. For the job's
    // owner.
    void EndGivenUp(std::exception_ptr failure);

    // The steps.
    void SetCodePage(int Step, const std::string& Title);
    void DropTestTable(int Step, const std::string& Title, const std::string& table, bool Strict);
    void CheckInnoDb(int Step, const std::string& Title);
    void CreateTestTable(int Step, const std::string& Title, const std::string& table);
    void CheckStringRoundTrip(int Step, const std::string& Title, const std::string& Value);
    void CheckIntegerRoundTrip(int Step, const std::string& Title, std::int32_t Value);
    void CheckFloatRoundTrip(int Step, const std::string& Title, float Value);
    void CheckDateTimeRoundTrip(int Step, const std::string& Title, std::uint16_t Day,
                                std::uint16_t Month, std::uint16_t Year, std::uint16_t Hour,
                                std::uint16_t Minute, std::uint16_t Second);
    void CheckLimitTop(int Step, const std::string& Title, int RowCount, int Limit);
    void CheckAddColumn(int Step, const std::string& Title, const std::string& ColumnName,
                        const std::string& DefaultValue);
    void CheckTransactions(int Step, const std::string& Title);
    // The transactions of step 16, after its first insert.
    void TransactionSteps();
    void CheckTableList(int Step, const std::string& Title);

  private:
    void Execute();
    // Ends the run with `failure` as its verdict.
    void EndWithFailure(std::exception_ptr failure);
    void Synchronize(const std::function<void()>& call);
    void RunOnThisThread();
    void DeliverDone();
    // The steps; `locked` is set once the run holds the run lock.
    void RunSteps(bool& locked);
    // Rolls back a transaction that `failure` left open, so that it does not
    // swallow the statements that follow on the shared connection. Should
    // the rollback be given up, the run still ends with `failure`.
    void RollBackAfter(std::exception_ptr failure);

    Synchronizer synchronize_;
    std::atomic<bool> terminated_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    unsigned wakeups_ = 0;
    std::thread thread_;
    // The failure being rolled back after, for a run whose rollback is given
    // up: its thread never comes back to end the run with it. Written on the
    // run's job before the rollback, read after the job ended.
    std::exception_ptr failureInRollback_;
};

// The scratch table of the test.
inline constexpr const char* kTestTable = "velmar4_test";

// The closing texts of the steps.
inline const std::string kCrLf = "\r\n";
inline const std::string kOkSpaced = "+ OK.\r\n";
inline const std::string kOk = "+OK.\r\n";

}  // namespace velmar
