// ODBC handles that free themselves, checked calls, and the one place where
// an ODBC diagnostic becomes a DbError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "connection/database.h"
#include "platform/odbc.h"

namespace velmar::odbc {

constexpr bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Marks a call whose outcome is deliberately not looked at; the reason is
// written beside the call.
constexpr void Unchecked(SQLRETURN) {}

struct Diagnostic {
    std::string sqlState;
    std::int32_t nativeCode = 0;
    std::string message;  // the driver's text, whole and unchanged
};

// The first diagnostic record of a handle; nullopt when it has none.
std::optional<Diagnostic> ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle);

// The failure that a handle's diagnostics describe; a text of our own when
// the driver gave none.
DbError ErrorOf(SQLSMALLINT handleType, SQLHANDLE handle);

// One ODBC handle, freed when the object goes; a connection handle that is
// connected is disconnected first. A child keeps its parent alive, so that a
// connection outlives its statements and an environment its connections.
class Handle {
  public:
    // A handle of `type` under `parent`; throws the parent's diagnostic.
    Handle(SQLSMALLINT type, std::shared_ptr<Handle> parent);
    // An environment that asks for ODBC 3 behaviour.
    static std::shared_ptr<Handle> Environment();

    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

    // Throws this handle's diagnostic unless `rc` is a success.
    void Check(SQLRETURN rc) const;
    DbError Error() const { return ErrorOf(type_, handle_); }

    // A connection handle after a successful connect.
    void MarkConnected() { connected_ = true; }
    // Frees the handle now (disconnecting it first); later calls do nothing.
    void Free();

  private:
    explicit Handle(SQLSMALLINT type) : type_(type) {}

    SQLSMALLINT type_ = 0;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
    bool connected_ = false;
    std::shared_ptr<Handle> parent_;
};

}  // namespace velmar::odbc
