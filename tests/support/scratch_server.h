// A fake SQL server holding the scratch table of the automatic test. It
// understands exactly the statements the steps send, in the dialect of one
// server kind, and throws on anything else, so that a wrong statement fails
// the run. Faults a real server may show are switched on one by one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection/server_kind.h"
#include "support/fake_connection.h"

namespace velmar::testing {

struct ScratchFaults {
    std::string emptyResultFor;             // a select containing this returns no rows
    bool ignoreLimit = false;               // TOP / LIMIT returns every row
    bool ignoreDesc = false;                // ORDER BY ... DESC sorts ascending
    bool ignoreTransactions = false;        // a rollback keeps the changes
    bool commitDiscards = false;            // a commit throws the changes away
    bool padText = false;                   // text comes back padded to its width (CHAR)
    bool foldCase = false;                  // text comes back in capitals
    bool int16 = false;                     // integers keep only 16 bits
    bool shiftLeapDay = false;              // 29 February is stored as 1 March
    bool addColumnLeavesRowsEmpty = false;  // ALTER ... ADD ... DEFAULT gives old rows ""
    bool standardStrings = false;           // a backslash escapes nothing (PostgreSQL's default)
    bool emptyTableList = false;
    bool tableListInCapitals = false;
    bool innodbDisabled = false;  // have_innodb DISABLED, engine list NO
    std::string failOn;           // a statement containing this fails...
    std::string failMessage;      // ...with this message
    std::string failSqlState;     // ...and this SQLSTATE
};

class ScratchServer : public FakeConnection {
  public:
    explicit ScratchServer(ServerKind dialect) : dialect(dialect) {}

    ServerKind dialect;
    ScratchFaults faults;
    // Date parts typed as floating point (PostgreSQL's NUMERIC), the second
    // with this fraction added.
    bool numericDateParts = false;
    double secondFraction = 0;
    // Listed besides the scratch table.
    std::vector<std::string> otherTables;
    // MySQL before 5.6 has the variable have_innodb; later ones and MariaDB
    // answer only through their engine list.
    bool haveInnodbVariable = true;
    // Another test's run lock on this database: its user and client host.
    std::optional<std::pair<std::string, std::string>> lockedBy;
    // Runs on the caller's thread before each statement is handled.
    std::function<void(const std::string& sql)> beforeStatement;

    bool HasTable() const { return table_.has_value(); }
    // One column of every row, as text; empty when there is no table.
    std::vector<std::string> ColumnValues(const std::string& column) const;

    void Execute(const std::string& sql) override;
    ResultSet Select(const std::string& sql) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void RollbackTrans() override;

  private:
    struct Column {
        std::string name;
        FieldType type;
        size_t width;
        Field defaultValue;
    };
    struct Table {
        std::vector<Column> columns;
        std::vector<std::vector<Field>> rows;
    };

    void Prepare(const std::string& sql);
    Table& Require(const std::string& name);
    size_t ColumnIndex(const Table& t, const std::string& name) const;
    Field Literal(std::string_view text) const;
    Field Store(const Column& column, const Field& literal) const;
    Field Read(const Column& column, const Field& stored) const;
    ResultSet TableList(const std::vector<std::string>& columns, size_t nameAt) const;

    std::optional<Table> table_;
    std::optional<Table> snapshot_;
};

}  // namespace velmar::testing
