/*
 * Runs SQL on the statement handle that the session keeps, and turns the result into rows of Field
 * values. A new object takes over the kept handle or makes one; Bind comes before Run, and
 * RowCount or ReadRows after it. ReadRows first settles a field type for each column, and
 * ReadField then picks the C type to fetch by it. Driver calls go through the session's watch, and
 * only the execution itself is given a cancel. The destructor decides whether the handle is fit
 * for the next statement or must be dropped.
 */
#include "connection/odbc_statement.h"

#include <algorithm>

#include "utils/regional.h"

namespace velmar {

namespace {

using odbc::Succeeded;
using odbc::Unchecked;

SQLCHAR* Chars(const std::string& s) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

FieldType TypeOfColumn(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return FieldType::Integer;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return FieldType::Float;
        case SQL_DATETIME:  // ODBC 2's SQL_DATE, and the verbose type of all below
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIME:
        case SQL_TYPE_TIME:
            return FieldType::DateTime;
        // Whatever is not listed, SQL_VARCHAR or SQL_GUID for example, is fetched as characters by
        // ReadField.
        default:
            return FieldType::Text;
    }
}

}  // namespace

OdbcStatement::OdbcStatement(OdbcSession& s) : session_(s) {
    // A kept handle already has its query timeout and its cancel.
    if (s.statement_) return;
    s.Local([&] {
        s.statement_ = std::make_shared<odbc::Handle>(SQL_HANDLE_STMT, s.dbc_);
        // A driver without a query timeout still runs the statement.
        Unchecked(SQLSetStmtAttr(
            s.statement_->get(), SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(s.timeouts_.statementSeconds)), 0));
        return 0;
    });
    // The cancel owns a reference to the handle and reads nothing of the session, so it still
    // means this handle after statement_ has been reset or replaced.
    s.cancelStatement_ = [stmt = s.statement_] { Unchecked(SQLCancel(stmt->get())); };
}

OdbcStatement::~OdbcStatement() {
    // A destructor must not throw, so an exception ends here and counts as a handle that cannot be
    // reused.
    try {
        // GivingUp is asked first, so that an operation being given up makes no further call here.
        // SQL_CLOSE succeeds without an open cursor too, but it leaves parameters bound; those
        // need SQL_RESET_PARAMS, because they point into the caller's texts and lengths, which may
        // be gone by the next statement.
        if (!session_.watch.GivingUp() &&
            Succeeded(Do([](SQLHSTMT h) { return SQLFreeStmt(h, SQL_CLOSE); })) &&
            (!bound_ || Succeeded(Do([](SQLHSTMT h) { return SQLFreeStmt(h, SQL_RESET_PARAMS); }))))
            return;
    } catch (...) {
    }
    // The next statement gets a new handle; this one goes with the last of
    // its holders, inside an operation or with a cancel that returns late.
    session_.statement_.reset();
    session_.cancelStatement_ = nullptr;
}

template <class F>
SQLRETURN OdbcStatement::Do(F&& call) {
    return session_.Waiting([&] { return call(session_.statement_->get()); });
}

void OdbcStatement::Check(SQLRETURN rc) const {
    session_.Check(*session_.statement_, rc);
}

void OdbcStatement::Bind(const std::vector<std::string>& texts, std::vector<SQLLEN>& lengths) {
    // Set before the first bind, so that a failure halfway still has the destructor reset the
    // parameters bound until then.
    bound_ = true;
    // Sized once, before the loop: the driver keeps the address of each element until the
    // statement runs, and growing the vector later could move them.
    lengths.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        lengths[i] = static_cast<SQLLEN>(texts[i].size());
        // ODBC counts parameters from 1. An empty text still declares a column size of 1, while
        // its length of 0 makes it an empty string and not a NULL.
        Check(Do([&](SQLHSTMT h) {
            return SQLBindParameter(h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                    SQL_C_CHAR, SQL_VARCHAR, std::max<SQLULEN>(texts[i].size(), 1),
                                    0, const_cast<char*>(texts[i].data()), lengths[i], &lengths[i]);
        }));
    }
}

SQLRETURN OdbcStatement::Run(const std::string& sql) {
    const SQLRETURN rc = session_.watch.Call(DriverCall::Statement, session_.cancelStatement_, [&] {
        return SQLExecDirect(session_.statement_->get(), Chars(sql), SQL_NTS);
    });
    // Succeeded() does not include SQL_NO_DATA, so Check would throw on it.
    if (rc == SQL_NO_DATA) return rc;
    // Back failed after its cancel: the server did not carry it out.
    if (!Succeeded(rc)) session_.watch.CancelConfirmed();
    // Comes after the confirmation, which a throw from here would skip.
    Check(rc);
    return rc;
}

std::int64_t OdbcStatement::RowCount() {
    SQLLEN rows = -1;
    Check(Do([&](SQLHSTMT h) { return SQLRowCount(h, &rows); }));
    return rows;
}

ResultSet OdbcStatement::ReadRows(bool typesFromResult) {
    ResultSet result;
    SQLSMALLINT columns = 0;
    Check(Do([&](SQLHSTMT h) { return SQLNumResultCols(h, &columns); }));
    std::vector<FieldType> types;
    // ODBC counts columns from 1 and the vector from 0, hence types[c - 1] below.
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLen = 0, dataType = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        if (typesFromResult) {
            // The driver writes a numeric attribute as a whole SQLLEN; a narrower variable would
            // be overrun.
            SQLLEN verboseType = 0;
            Check(Do([&](SQLHSTMT h) {
                return SQLColAttribute(h, c, SQL_DESC_NAME, name, sizeof name, &nameLen, nullptr);
            }));
            Check(Do([&](SQLHSTMT h) {
                return SQLColAttribute(h, c, SQL_DESC_TYPE, nullptr, 0, nullptr, &verboseType);
            }));
            dataType = static_cast<SQLSMALLINT>(verboseType);
        } else {
            Check(Do([&](SQLHSTMT h) {
                return SQLDescribeCol(h, c, name, sizeof name, &nameLen, &dataType, &size,
                                      &decimals, &nullable);
            }));
        }
        // The driver reports the full length of a name even when it cut the text: for 300 bytes
        // nameLen is 300, and the minimum keeps the 255 that are in the buffer.
        result.columns.emplace_back(
            reinterpret_cast<char*>(name),
            std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLen, 0)),
                             sizeof name - 1));
        types.push_back(TypeOfColumn(dataType));
    }
    for (;;) {
        const SQLRETURN rc = Do([](SQLHSTMT h) { return SQLFetch(h); });
        // The normal end of the rows, tested before Check because Check would throw on it.
        if (rc == SQL_NO_DATA) break;
        Check(rc);
        std::vector<Field> row;
        row.reserve(types.size());
        // Left to right, the order in which every ODBC driver lets SQLGetData read columns.
        for (SQLUSMALLINT c = 1; c <= columns; ++c) row.push_back(ReadField(c, types[c - 1]));
        result.rows.push_back(std::move(row));
    }
    return result;
}

Field OdbcStatement::ReadField(SQLUSMALLINT c, FieldType type) {
    SQLLEN ind = 0;
    switch (type) {
        case FieldType::Integer: {
            SQLBIGINT v = 0;
            Check(Do([&](SQLHSTMT h) { return SQLGetData(h, c, SQL_C_SBIGINT, &v, 0, &ind); }));
            return ind == SQL_NULL_DATA ? Field::Null() : Field::Integer(v);
        }
        case FieldType::Float: {
            double v = 0;
            Check(Do([&](SQLHSTMT h) { return SQLGetData(h, c, SQL_C_DOUBLE, &v, 0, &ind); }));
            return ind == SQL_NULL_DATA ? Field::Null() : Field::Float(v);
        }
        case FieldType::DateTime: {
            SQL_TIMESTAMP_STRUCT ts{};
            Check(Do([&](SQLHSTMT h) {
                return SQLGetData(h, c, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
            }));
            if (ind == SQL_NULL_DATA) return Field::Null();
            // Each zero part of the date is replaced on its own from 1899-12-30, day zero of OLE
            // dates: 0000-00-00 08:30 becomes 1899-12-30 08:30.
            const int year = ts.year ? ts.year : 1899;
            const int month = ts.month ? ts.month : 12;
            const int day = ts.day ? ts.day : 30;
            // The fraction counts billionths of a second; 123456789 becomes 123 milliseconds, the
            // rest is dropped.
            return Field::DateTime(EncodeDateTime(year, month, day, ts.hour, ts.minute, ts.second,
                                                  static_cast<int>(ts.fraction / 1000000)));
        }
        default: {
            // Text travels byte for byte; read it in chunks of any length.
            std::string value;
            char buf[4096];
            // Each call goes on where the last one stopped. A text of 5000 bytes comes as 4095
            // with SQL_SUCCESS_WITH_INFO, then as 905 with SQL_SUCCESS, which ends the loop.
            for (;;) {
                const SQLRETURN r = Do([&](SQLHSTMT h) {
                    return SQLGetData(h, c, SQL_C_CHAR, buf, sizeof buf, &ind);
                });
                if (r == SQL_NO_DATA) break;
                Check(r);
                if (ind == SQL_NULL_DATA) return Field::Null();
                // The indicator tells what was left before this call, not what was copied. From
                // 4096 on the text was cut, and one byte of the buffer holds the terminating null.
                const size_t chunk = (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf))
                                         ? sizeof buf - 1
                                         : static_cast<size_t>(ind);
                value.append(buf, chunk);
                if (r == SQL_SUCCESS) break;
            }
            return Field::Text(std::move(value));
        }
    }
}

}  // namespace velmar
