// Records every call that one whole automatic run (connection setup included)
// makes on the database, as the floor's trace and as an isql batch script.
//
//   bench_trace DSN USER mysql|pgsql TRACE_FILE ISQL_FILE
//
// The password comes from VELMAR_DB_PASSWORD, as for the headless runner.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "autotest/dbtestthread.h"
#include "connection/odbc_connection.h"
#include "connection/setup.h"
#include "login_arguments.h"
#include "observed_connection.h"
#include "trace_format.h"

using namespace velmar;
using namespace velmar::bench;

namespace {

struct Record {
    Call call;
    std::string sql;
    bool ok;
};

// What reaches the server for a statement: our connection answers MariaDB's
// refusal of SET NAMES with the three settings it stands for.
std::string SentStatement(const std::string& sql, ServerKind kind) {
    constexpr std::string_view kSetNames = "SET NAMES ";
    if (kind != MYSQL4 || sql.rfind(kSetNames, 0) != 0) return sql;
    const std::string cs = sql.substr(kSetNames.size());
    return "SET character_set_client=" + cs + ", character_set_connection=" + cs +
           ", character_set_results=" + cs;
}

}  // namespace

int main(int argc, char* argv[]) {
    const auto arguments = LoginFromArguments(argc, argv, 2, "TRACE_FILE ISQL_FILE");
    if (!arguments) return 2;
    const LoginRequest& request = *arguments;

    OdbcConnection odbc;
    ObservedConnection observed(odbc);
    std::vector<Record> records;
    observed.after = [&](Call call, const std::string& sql, bool ok) {
        records.push_back({call, SentStatement(sql, request.serverKind), ok});
    };

    CodePageFlags flags;
    try {
        ConnectDatabase(observed, request, flags, {});
    } catch (const DbError& e) {
        std::fprintf(stderr, "connect: %s\n", e.what());
        return 2;
    }

    bool failed = true;
    std::string verdict;
    {
        TDbTestThread runner;
        runner.Connection = &observed;
        runner.ServerKind = request.serverKind;
        runner.UseCp1250 = flags.UseCp1250;
        runner.UseUtf8 = flags.UseUtf8;
        std::promise<void> done;
        runner.OnTestDone = [&](bool f, const std::string& text) {
            failed = f;
            verdict = text;
            done.set_value();
        };
        runner.Resume();
        done.get_future().wait();
    }
    if (failed) {
        std::fprintf(stderr, "the run failed: %s\n", verdict.c_str());
        return 1;
    }

    // The connection's own statement at login, which the observer does not see:
    // on MariaDB/MySQL the lock waits get the statement timeout.
    if (request.serverKind == MYSQL4) {
        const std::string seconds = std::to_string(OdbcTimeouts{}.statementSeconds);
        records.insert(records.begin(), {Call::Execute,
                                         "SET SESSION lock_wait_timeout=" + seconds +
                                             ", innodb_lock_wait_timeout=" + seconds,
                                         true});
    }

    std::ofstream trace(argv[4], std::ios::binary);
    std::ofstream isql(argv[5], std::ios::binary);
    const bool mysql = request.serverKind == MYSQL4;
    for (const Record& r : records) {
        const char op = "ESBCR"[static_cast<int>(r.call)];
        trace << op << (r.ok ? '+' : '-') << ' ' << EscapeTraceText(r.sql) << '\n';
        switch (r.call) {
            case Call::Execute:
            case Call::Select:
                // isql takes one statement a line.
                if (r.sql.find_first_of("\r\n") != std::string::npos) {
                    std::fprintf(stderr, "a statement spans lines; isql cannot replay it\n");
                    return 1;
                }
                isql << r.sql << '\n';
                break;
            case Call::Begin:
                isql << (mysql ? "START TRANSACTION" : "BEGIN") << '\n';
                break;
            case Call::Commit:
                isql << "COMMIT\n";
                break;
            case Call::Rollback:
                isql << "ROLLBACK\n";
                break;
        }
    }
    std::printf("%zu calls recorded\n", records.size());
    return trace && isql ? 0 : 1;
}
