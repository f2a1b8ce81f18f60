/*
 * Records each call as text before running the test's handler, so a call whose handler throws
 * still appears in the record. State changes come after the handler, and nothing reaches a
 * database.
 */
#include "support/fake_connection.h"

namespace velmar::testing {

void FakeConnection::Open(const std::string& dsn, const std::string& user, Secret password) {
    calls.push_back("OPEN " + dsn);
    // If the handler throws, open_ stays as it was.
    if (onOpen) onOpen(dsn, user, password.Text());
    open_ = true;
}

void FakeConnection::Close() {
    // Closing a closed connection leaves no record. An open transaction ends without a "ROLLBACK"
    // entry.
    if (open_) calls.push_back("CLOSE");
    open_ = false;
    inTransaction_ = false;
}

void FakeConnection::Execute(const std::string& sql) {
    calls.push_back("EXEC " + sql);
    if (onExecute) onExecute(sql);
}

std::int64_t FakeConnection::ExecuteBound(const std::string& sql,
                                          const std::vector<std::string>& values) {
    calls.push_back("EXEC " + sql);
    // Stored before the handler runs, so parameters keep pace with their "EXEC" entries even on
    // failure.
    parameters.push_back(values);
    if (onExecute) onExecute(sql);
    return rowsChanged;
}

ResultSet FakeConnection::Select(const std::string& sql) {
    calls.push_back("SELECT " + sql);
    return onSelect ? onSelect(sql) : ResultSet{};
}

void FakeConnection::BeginTrans() {
    calls.push_back("BEGIN");
    inTransaction_ = true;
}

void FakeConnection::CommitTrans() {
    calls.push_back("COMMIT");
    inTransaction_ = false;
}

void FakeConnection::RollbackTrans() {
    calls.push_back("ROLLBACK");
    inTransaction_ = false;
}

std::vector<std::string> FakeConnection::Statements() const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        // The prefix must stand at position 0; 5 and 7 are the prefix lengths, space included.
        if (c.rfind("EXEC ", 0) == 0) out.push_back(c.substr(5));
        if (c.rfind("SELECT ", 0) == 0) out.push_back(c.substr(7));
    }
    return out;
}

ResultSet TextRows(const std::string& column, const std::vector<std::string>& values) {
    ResultSet r;
    r.columns = {column};
    for (const std::string& v : values) r.rows.push_back({Field::Text(v)});
    return r;
}

}  // namespace velmar::testing
