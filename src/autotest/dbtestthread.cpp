#include "autotest/dbtestthread.h"

#include "autotest/runlock.h"
#include "connection/calls.h"
#include "connection/sqltext.h"
#include "utils/cp1250.h"
#include "utils/regional.h"

namespace velmar {

namespace {

// A stop check on the connection for as long as it lives.
class StopCheck {
  public:
    StopCheck(velmar::Connection* connection, std::function<bool()> stopWanted)
        : connection_(connection) {
        if (connection_) connection_->SetStopCheck(std::move(stopWanted));
    }
    ~StopCheck() {
        if (connection_) connection_->SetStopCheck({});
    }
    StopCheck(const StopCheck&) = delete;
    StopCheck& operator=(const StopCheck&) = delete;

  private:
    velmar::Connection* connection_;
};

}  // namespace

TDbTestThread::TDbTestThread(Synchronizer synchronize) : synchronize_(std::move(synchronize)) {}

TDbTestThread::~TDbTestThread() {
    Terminate();
    WaitFor();
}

void TDbTestThread::Resume() {
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
    }
    // Started with the first wake-up: until then it would only wait.
    if (!thread_.joinable() && !terminated_) thread_ = std::thread([this] { Execute(); });
    wake_.notify_one();
}

void TDbTestThread::Terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    wake_.notify_one();
}

void TDbTestThread::WaitFor() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TDbTestThread::Execute() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return wakeups_ > 0 || terminated_; });
        if (terminated_) return;
        --wakeups_;
        lock.unlock();
        RunOnce();
        lock.lock();
    }
}

void TDbTestThread::Synchronize(const std::function<void()>& call) {
    if (synchronize_)
        synchronize_(call);
    else
        call();
}

void TDbTestThread::RunOnce() {
    StepCount = 18;
    StopRequested = false;
    Failed = false;
    MessageText.clear();
    FailureSqlState.clear();
    FailureNativeCode = 0;
    failureInRollback_ = nullptr;
    std::exception_ptr givenUp;
    {
        // A statement that waits long gives up once a stop is asked for; one
        // that answers leaves the stop to the steps' own checks. Off again
        // before the window may use the connection.
        const StopCheck stopCheck(Connection, [this] { return StopRequested || Terminated(); });
        // The steps' statements go to the driver straight from a job's
        // thread: this one when it is a job's (the headless runner's), else
        // the run's own. When one of them is given up, that thread stays
        // behind in the driver, and the job's owner ends the run with the
        // failure: here, or the headless runner through EndGivenUp.
        if (Job::OnJobThread()) {
            RunOnThisThread();
        } else {
            Job run([this] { RunOnThisThread(); });
            run.Wait();
            if (run.GivenUp()) givenUp = run.Error();
        }
    }
    if (givenUp) return EndGivenUp(givenUp);
    DeliverDone();
}

void TDbTestThread::RunOnThisThread() {
    bool locked = false;
    try {
        if (OnTestStart) Synchronize([this] { OnTestStart(StepCount); });
        RunSteps(locked);
        LogText(W1250("Tato databáze splňuje požadavky na instalaci programu Velmar 4."));
    } catch (...) {
        EndWithFailure(std::current_exception());
    }
    if (locked) ReleaseRunLock(*Connection, ServerKind);
}

void TDbTestThread::EndGivenUp(std::exception_ptr failure) {
    if (failureInRollback_) {
        // The step's own failure is the verdict; the rollback after it,
        // given up, comes after it in the log.
        EndWithFailure(std::exchange(failureInRollback_, nullptr));
        const std::string verdict = MessageText;
        const std::string state = FailureSqlState;
        const std::int32_t native = FailureNativeCode;
        EndWithFailure(failure);
        MessageText = verdict;
        FailureSqlState = state;
        FailureNativeCode = native;
    } else {
        EndWithFailure(failure);
    }
    DeliverDone();
}

void TDbTestThread::DeliverDone() {
    try {
        if (OnTestDone) Synchronize([this] { OnTestDone(Failed, MessageText); });
    } catch (...) {
        // Nobody is left to tell.
    }
}

void TDbTestThread::EndWithFailure(std::exception_ptr failure) {
    Failed = true;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort&) {
        try {
            LogText(W1250("Test byl přerušen."));
        } catch (...) {
        }
    } catch (const std::exception& e) {
        if (const auto* error = dynamic_cast<const DbError*>(&e)) {
            FailureSqlState = error->SqlState();
            FailureNativeCode = error->NativeCode();
        }
        try {
            LogText(e.what());
        } catch (...) {
            MessageText = e.what();
        }
    } catch (...) {
        try {
            LogText(W1250("Neznámá chyba."));
        } catch (...) {
            MessageText = W1250("Neznámá chyba.");
        }
    }
}

void TDbTestThread::RunSteps(bool& locked) {
    const std::string table = kTestTable;
    SetCodePage(1, W1250("### Nastavení kódové stránky pro komunikaci"));
    // Before the scratch table is touched: one run on a database at a time.
    // Without a connection there is nothing to lock; the steps say so.
    if (Connection) {
        TakeRunLock(*Connection, ServerKind);
        locked = true;
    }
    DropTestTable(2, W1250("### Vymazání zkušební tabulky"), table, false);
    CheckInnoDb(3, W1250("### Test, zda databáze podporuje typ InnoDB"));
    CreateTestTable(4, W1250("### Vytvoření zkušební tabulky"), table);
    CheckStringRoundTrip(5, W1250("### Zápis a čtení ASCII řetězce"), "Velmar 4");
    CheckStringRoundTrip(6, W1250("### Zápis a čtení řetězce obsahující apostrof"), "'Velmar 4'");
    CheckStringRoundTrip(7, W1250("### Zápis a čtení řetězce obsahující uvozovky"), "\"Velmar 4\"");
    CheckStringRoundTrip(8, W1250("### Zápis a čtení řetězce obsahující zpětná lomítka"),
                         "\\V\\e\\l\\m\\a\\r\\4\\n\\0");
    CheckStringRoundTrip(9, W1250("### Zápis a čtení řetězce obsahující znaky s diakritikou"),
                         W1250("ÁÄČĎÉĚÍĽŇÓŔŘŠŤÚŮÝŽáäčďéěíľňóŕřšťúůýž"));
    CheckIntegerRoundTrip(10, W1250("### Zápis celočíselné hodnoty"), 1234);
    CheckIntegerRoundTrip(11, W1250("### Zápis celočíselné 32-bitové hodnoty"),
                          static_cast<std::int32_t>(0xAB12CD32u));
    CheckFloatRoundTrip(12, W1250("### Zápis reálných čísel"), 12.3456f);
    CheckDateTimeRoundTrip(13, W1250("### Zápis data a času"), 29, 2, 2004, 21, 34, 56);
    CheckLimitTop(14, W1250("### Zkouška funkce LIMIT/TOP"), 10, 3);
    CheckAddColumn(15, W1250("### Vložení nového sloupce do tabulky"), "novy_sloupec", "abcd");
    CheckTransactions(16, W1250("### Transakce"));
    CheckTableList(17, W1250("### Čtení seznamu tabulek v databázi"));
    DropTestTable(18, W1250("### Vymazání zkušební tabulky"), table, true);
}

void TDbTestThread::LogText(const std::string& text) {
    MessageText = text;
    if (OnTestMessage) Synchronize([this] { OnTestMessage(MessageText, CurrentStep); });
}

std::unique_ptr<Query> TDbTestThread::NewQuery() {
    return std::make_unique<Query>(Connection);
}

void TDbTestThread::ExecSql(const std::string& statement) {
    LogText(FromDbText(statement));
    if (!Connection) throw DbError(W1250("Databáze není připojena."));
    Connection->Execute(statement);
}

void TDbTestThread::ExecSqlFmt(std::string_view pattern, std::initializer_list<FormatArg> args) {
    ExecSql(Format(pattern, args));
}

std::string TDbTestThread::EscapeString(std::string_view value) const {
    return velmar::EscapeString(value, ServerKind, UseUtf8);
}

std::string TDbTestThread::FromDbText(std::string_view text) const {
    return velmar::FromDbText(text, UseUtf8);
}

void TDbTestThread::CheckStop() const {
    if (Terminated() || StopRequested) throw EAbort();
}

std::optional<FailureSignature> TDbTestThread::LastFailure() const {
    if (!Failed) return std::nullopt;
    FailureSignature failure;
    failure.chosenKind = ServerKind;
    if (Connection) {
        failure.dbmsName = Connection->Facts().dbmsName;
        failure.database = Connection->Facts().databaseName;
    }
    failure.step = CurrentStep;
    failure.sqlState = FailureSqlState;
    failure.nativeCode = FailureNativeCode;
    failure.message = MessageText;
    return failure;
}

}  // namespace velmar
