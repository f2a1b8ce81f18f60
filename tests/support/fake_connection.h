// A scripted stand-in for the database connection: it records every call and
// answers from handlers the test sets. For MS SQL Server, which no machine
// here runs, and for faults a real server cannot show on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "connection/database.h"

namespace velmar::testing {

class FakeConnection : public Connection {
  public:
    // Each call as "OPEN dsn", "CLOSE", "EXEC sql", "SELECT sql", "BEGIN",
    // "COMMIT", "ROLLBACK".
    std::vector<std::string> calls;

    // The parameters of each ExecuteBound, in call order (its statement is
    // an "EXEC" of `calls`), and the rows it says it changed.
    std::vector<std::vector<std::string>> parameters;
    std::int64_t rowsChanged = 1;

    // Answers; an exception they throw is the failure of the call.
    std::function<void(const std::string& sql)> onExecute;
    std::function<ResultSet(const std::string& sql)> onSelect;
    std::function<void(const std::string& dsn, const std::string& user,
                       const std::string& password)>
        onOpen;
    // What the driver reports once open.
    ConnectionFacts facts;

    void Open(const std::string& dsn, const std::string& user, Secret password) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    const ConnectionFacts& Facts() const override {
        static const ConnectionFacts kClosed;
        return open_ ? facts : kClosed;
    }
    void Execute(const std::string& sql) override;
    std::int64_t ExecuteBound(const std::string& sql,
                              const std::vector<std::string>& parameters) override;
    ResultSet Select(const std::string& sql) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;
    bool InTransaction() const override { return inTransaction_; }

    // Only the statements sent (EXEC and SELECT), without the prefix.
    std::vector<std::string> Statements() const;

  private:
    bool open_ = false;
    bool inTransaction_ = false;
};

// A result of one text column.
ResultSet TextRows(const std::string& column, const std::vector<std::string>& values);

}  // namespace velmar::testing
