#include "connection/odbc_connection.h"

#include <cstdio>
#include <cstdlib>

#include "utils/cp1250.h"

namespace velmar {

OdbcTimeouts TimeoutsFromEnvironment() {
    OdbcTimeouts timeouts;
    const char* text = std::getenv("VELMAR_TEST_TIMEOUTS");
    if (!text) return timeouts;
    int login = 0, statement = 0;
    char rest = 0;
    if (std::sscanf(text, "%d,%d%c", &login, &statement, &rest) != 2) return timeouts;
    // Only ever shorter than the product's.
    if (login >= 1 && login <= timeouts.loginSeconds) timeouts.loginSeconds = login;
    if (statement >= 1 && statement <= timeouts.statementSeconds)
        timeouts.statementSeconds = statement;
    return timeouts;
}

OdbcConnection::OdbcConnection(OdbcTimeouts timeouts)
    : timeouts_(timeouts), interrupted_(std::make_shared<std::atomic<bool>>(false)) {}

OdbcConnection::~OdbcConnection() {
    Close();
}

// Each public call runs whole on a job's thread (OnJob), with copies of what
// it is given.

void OdbcConnection::Open(const std::string& dsn, const std::string& user, Secret password) {
    // SQLConnect takes at most SQL_NTS-terminated strings; a name with an
    // embedded NUL would silently be cut, so refuse it instead.
    for (const std::string* s : {&dsn, &user, &password.Text()})
        if (s->find('\0') != std::string::npos)
            throw DbError(W1250("Přihlašovací údaje obsahují nepovolený znak NUL."));
    OnJob([this, target = OdbcTarget{dsn, user, std::move(password), {}}]() mutable {
        Login(std::move(target));
    });
}

void OdbcConnection::OpenConnectionString(Secret text) {
    if (text.Text().find('\0') != std::string::npos)
        throw DbError(W1250("Přihlašovací údaje obsahují nepovolený znak NUL."));
    OnJob([this, target = OdbcTarget{{}, {}, {}, std::move(text)}]() mutable {
        Login(std::move(target));
    });
}

void OdbcConnection::Login(OdbcTarget target) {
    CloseOnJob();
    if (*interrupted_) throw EAbort();
    auto session = std::make_shared<OdbcSession>(timeouts_, interrupted_);
    const int waited = timeouts_.loginSeconds + kDeadlineMargin;
    const auto deadline = Clock::now() + std::chrono::seconds(waited);
    // Every connect that a server never answered holds a thread, a socket and
    // the driver's memory; past a few, the watch refuses the next one.
    session->watch.Begin(deadline, OpKind::Connect, waited);
    std::exception_ptr failure;
    try {
        session->Connect(std::move(target));
    } catch (...) {
        failure = std::current_exception();
    }
    // A login that fails, or that is being given up whatever the driver
    // answered, leaves nothing behind, within its own deadline.
    if (failure || session->watch.GivingUp()) {
        if (!failure) failure = std::make_exception_ptr(EAbort());  // End names the reason
        try {
            session->FreeHandles();
        } catch (...) {
        }
    }
    session->watch.End(failure);
    // Only now: an operation given up never comes back to write here.
    facts_ = session->Facts();
    session_ = std::move(session);
    loginDeadline_ = deadline;
    inTransaction_ = false;
}

void OdbcConnection::LoginDone() {
    loginDeadline_.reset();
}

bool OdbcConnection::IsOpen() const {
    return session_ && !session_->watch.Lost();
}

void OdbcConnection::Close() {
    // Nothing to disconnect needs no job: the window's thread may ask.
    if (!session_) {
        Forget();
        return;
    }
    try {
        OnJob([this] { CloseOnJob(); });
    } catch (...) {
        // Closed either way: the handles go with the disconnect, or with the
        // thread that was given up.
    }
    session_.reset();
    Forget();
}

void OdbcConnection::CloseOnJob() {
    const std::shared_ptr<OdbcSession> session = std::move(session_);
    session_.reset();
    const bool rollback = inTransaction_;
    Forget();
    // A session given up is released by its thread left behind.
    if (!session || session->watch.Lost()) return;
    const int waited = timeouts_.statementSeconds + kDeadlineMargin;
    try {
        session->watch.Begin(Clock::now() + std::chrono::seconds(waited), OpKind::Close, waited);
    } catch (...) {
        // Lost while a cancel holds it: the cancel frees what it holds.
        return;
    }
    std::exception_ptr failure;
    try {
        session->Disconnect(rollback);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        session->watch.End(failure);
    } catch (...) {
    }
}

void OdbcConnection::Forget() {
    lost_.clear();
    loginDeadline_.reset();
    inTransaction_ = false;
    facts_ = {};
}

void OdbcConnection::Cancel() {
    *interrupted_ = true;
    WakeForInterrupt();
}

void OdbcConnection::SetStopCheck(std::function<bool()> stopWanted) {
    stopWanted_ = std::move(stopWanted);
    if (session_) session_->watch.SetStopCheck(stopWanted_);
}

void OdbcConnection::RequireOpen() {
    if (session_ && session_->watch.Lost()) {
        lost_ = session_->watch.LostMessage();
        session_.reset();
        inTransaction_ = false;
    }
    if (!lost_.empty()) throw DbError(lost_, kStateConnectionLost);
    if (!session_) throw DbError(W1250("Databáze není připojena."));
}

void OdbcConnection::Call(const std::function<void(OdbcSession&)>& call) {
    RequireOpen();
    const std::shared_ptr<OdbcSession> session = session_;
    const auto now = Clock::now();
    int waited = timeouts_.statementSeconds + kDeadlineMargin;
    auto deadline = now + std::chrono::seconds(waited);
    OpKind kind = OpKind::Statement;
    if (loginDeadline_ && *loginDeadline_ < deadline) {
        kind = OpKind::Login;
        deadline = *loginDeadline_;
        waited = timeouts_.loginSeconds + kDeadlineMargin;
        if (deadline <= now) throw LoginTimeout(waited);
    }
    session->watch.Begin(deadline, kind, waited);
    std::exception_ptr failure;
    try {
        call(*session);
    } catch (...) {
        failure = std::current_exception();
    }
    session->watch.End(failure);
}

void OdbcConnection::Execute(const std::string& sql) {
    OnJob([this, sql] { Call([&sql](OdbcSession& s) { s.Execute(sql); }); });
}

std::int64_t OdbcConnection::ExecuteBound(const std::string& sql,
                                          const std::vector<std::string>& parameters) {
    return OnJob([this, sql, parameters] {
        std::int64_t rows = 0;
        Call([&](OdbcSession& s) { rows = s.ExecuteBound(sql, parameters); });
        return rows;
    });
}

ResultSet OdbcConnection::Select(const std::string& sql) {
    return OnJob([this, sql] {
        ResultSet result;
        Call([&](OdbcSession& s) { result = s.Select(sql); });
        return result;
    });
}

void OdbcConnection::ReadSessionFacts() {
    // Written once the operation has ended: one given up never comes back
    // to write where the caller may already be reading.
    facts_ = OnJob([this] {
        ConnectionFacts facts;
        Call([&](OdbcSession& s) {
            s.ReadSessionFacts();
            facts = s.Facts();
        });
        return facts;
    });
}

void OdbcConnection::BeginTrans() {
    OnJob([this] {
        Call([](OdbcSession& s) { s.SetAutocommit(false); });
        inTransaction_ = true;
    });
}

void OdbcConnection::EndTrans(SQLSMALLINT completion) {
    OnJob([this, completion] {
        // Autocommit left off would keep every later statement in a
        // transaction that nobody commits: that is a failure too, and the
        // transaction counts as open until autocommit is back.
        bool autocommitOn = false;
        try {
            Call([&](OdbcSession& s) { s.EndTrans(completion, autocommitOn); });
        } catch (...) {
            if (autocommitOn || !IsOpen()) inTransaction_ = false;
            throw;
        }
        inTransaction_ = false;
    });
}

void OdbcConnection::CommitTrans() {
    EndTrans(SQL_COMMIT);
}
void OdbcConnection::RollbackTrans() {
    EndTrans(SQL_ROLLBACK);
}

}  // namespace velmar
