#include "connection/odbc_handles.h"

#include <algorithm>
#include <utility>

#include "platform/odbc.h"
#include "utils/cp1250.h"

namespace velmar::odbc {

namespace {

// The largest buffer a diagnostic call takes: its size travels as a
// SQLSMALLINT.
constexpr size_t kLargestBuffer = 32767;

// A text that `read(buffer, size, &length)` returns, in a buffer grown to the
// length the driver reports. psqlODBC reports a cut text as complete, with the
// length of what fitted: a full buffer is grown too, until the text leaves
// room to spare.
template <class Read>
std::optional<std::string> ReadText(Read read) {
    std::string text(512, '\0');
    for (;;) {
        SQLSMALLINT length = 0;
        if (!Succeeded(read(text.data(), static_cast<SQLSMALLINT>(text.size()), &length)) ||
            length <= 0)
            return std::nullopt;
        const auto reported = static_cast<size_t>(length);
        if (reported + 1 < text.size()) {
            text.resize(reported);
            return text;
        }
        if (text.size() == kLargestBuffer) {
            text.resize(std::min(reported, kLargestBuffer - 1));  // all the interface can carry
            return text;
        }
        text.assign(std::min(std::max(reported + 1, 2 * text.size()), kLargestBuffer), '\0');
    }
}

std::optional<Diagnostic> FromRecord(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record) {
    Diagnostic d;
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;  // 32 bits, a long on Windows
    const auto message = ReadText([&](char* buffer, SQLSMALLINT size, SQLSMALLINT* length) {
        return SQLGetDiagRec(type, handle, record, state, &native,
                             reinterpret_cast<SQLCHAR*>(buffer), size, length);
    });
    if (!message) return std::nullopt;
    d.nativeCode = native;
    d.sqlState = reinterpret_cast<const char*>(state);
    d.message = *message;
    return d;
}

// Records read after the first.
constexpr SQLSMALLINT kLastRecordRead = 8;

// A failed login on SQL Server has two reasons, each its own record in
// FreeTDS: 18456 "Login failed" and then what failed (4060, the database).
// The first gives the codes; the later ones that the server numbered follow
// its message, in the driver's order. The driver's own records without a
// number (FreeTDS's "Unable to connect to data source") add nothing.
std::optional<Diagnostic> FromRecords(SQLSMALLINT type, SQLHANDLE handle) {
    auto first = FromRecord(type, handle, 1);
    if (!first || first->nativeCode == 0) return first;
    for (SQLSMALLINT record = 2; record <= kLastRecordRead; ++record) {
        const auto next = FromRecord(type, handle, record);
        if (!next) break;
        if (next->nativeCode != 0 && next->message != first->message)
            first->message += "\n" + next->message;
    }
    return first;
}

// unixODBC gives no record for a Unicode driver's message that its narrow
// conversion cannot carry (MariaDB's, with Czech letters in a cp1250
// session); the record's fields still have it.
std::optional<Diagnostic> FromFields(SQLSMALLINT type, SQLHANDLE handle) {
    const auto message = ReadText([&](char* buffer, SQLSMALLINT size, SQLSMALLINT* length) {
        return SQLGetDiagField(type, handle, 1, SQL_DIAG_MESSAGE_TEXT, buffer, size, length);
    });
    if (!message) return std::nullopt;
    Diagnostic d;
    d.message = *message;
    SQLCHAR state[6] = {};
    SQLSMALLINT length = 0;
    if (Succeeded(
            SQLGetDiagField(type, handle, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &length)))
        d.sqlState = reinterpret_cast<const char*>(state);
    SQLINTEGER native = 0;
    if (Succeeded(SQLGetDiagField(type, handle, 1, SQL_DIAG_NATIVE, &native, 0, nullptr)))
        d.nativeCode = native;
    return d;
}

}  // namespace

std::optional<Diagnostic> ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (handle == SQL_NULL_HANDLE) return std::nullopt;
    if (auto d = FromRecords(handleType, handle)) return d;
    return FromFields(handleType, handle);
}

DbError ErrorOf(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (auto d = ReadDiagnostic(handleType, handle))
        return DbError(d->message, std::move(d->sqlState), d->nativeCode);
    return DbError(W1250("Neznámá chyba ovladače ODBC."));
}

Handle::Handle(SQLSMALLINT type, std::shared_ptr<Handle> parent)
    : type_(type), parent_(std::move(parent)) {
    if (!Succeeded(SQLAllocHandle(type, parent_->get(), &handle_))) {
        handle_ = SQL_NULL_HANDLE;
        throw parent_->Error();
    }
}

std::shared_ptr<Handle> Handle::Environment() {
    std::shared_ptr<Handle> env(new Handle(SQL_HANDLE_ENV));
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env->handle_))) {
        env->handle_ = SQL_NULL_HANDLE;
        throw DbError(W1250("Nelze inicializovat správce ovladačů ODBC."));
    }
    env->Check(SQLSetEnvAttr(env->get(), SQL_ATTR_ODBC_VERSION,
                             reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
    return env;
}

Handle::~Handle() {
    Free();
}

void Handle::Check(SQLRETURN rc) const {
    if (!Succeeded(rc)) throw Error();
}

void Handle::Free() {
    if (handle_ != SQL_NULL_HANDLE) {
        // Nothing is left to tell of a failure here: the handle goes either way.
        if (connected_) Unchecked(SQLDisconnect(handle_));
        Unchecked(SQLFreeHandle(type_, handle_));
        handle_ = SQL_NULL_HANDLE;
        connected_ = false;
    }
    parent_.reset();
}

}  // namespace velmar::odbc
