// Data source definitions in the ODBC configuration files. The files are
// read with the driver manager's rules and written by us: a change rewrites
// the lines of one source's section (and its line in [ODBC Data Sources]) and
// keeps every other byte, and the file is replaced atomically. unixODBC's own
// writing functions would rewrite the whole file and lose its comments. No Qt
// here: the dialogs and the tests sit on top of it.
//
// A change is all or nothing: when it fails the file is as it was. It is made
// on the file as it is at the moment of writing, under a lock every writer of
// this program takes, and a file another program changed meanwhile is read
// again rather than overwritten.
//
// A name stands for the first section of that name, the one the driver
// manager uses. A later section of the same name (it shadows it), and a
// section with a line the driver manager reads otherwise than it is written
// (longer than 999 bytes, or with a NUL byte), are never read for a change nor
// changed: the call throws a DsnError that says why.
// Texts are the platform's (UTF-8); messages are Czech, for a person. Data
// source and key names are compared as unixODBC does: ASCII letters without
// regard to case (EqualsIgnoringAsciiCase).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "odbcconfig/datasources.h"
#include "odbcconfig/installercodes.h"

namespace velmar {

// A refused or failed operation: the installer error code and the message.
class DsnError : public std::runtime_error {
  public:
    DsnError(InstallerErrorCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    InstallerErrorCode code() const { return code_; }

  private:
    InstallerErrorCode code_;
};

struct DsnAttribute {
    std::string key;
    std::string value;
    bool operator==(const DsnAttribute&) const = default;
};

// A data source and its keys. Keys are found without regard to case, as
// the driver manager finds them; Driver and Description, which the driver
// manager reads for itself, have fields of their own (empty: not set).
struct DsnDefinition {
    static constexpr const char* kDriverKey = "Driver";
    static constexpr const char* kDescriptionKey = "Description";

    std::string name;
    std::string driver;  // the registered driver name (or a library path)
    std::string description;
    std::vector<DsnAttribute> attributes;  // every key but Driver and Description, file order

    // Driver or Description.
    static bool IsOwnField(std::string_view key);
    // The key as spelled here, with its value; nothing when it is not set.
    std::optional<DsnAttribute> Find(std::string_view key) const;
    std::optional<std::string> Value(std::string_view key) const;
    // Sets a key, or takes it away (nothing). A key already set keeps its
    // spelling unless `respell`; a new one goes after the others.
    void Set(std::string_view key, const std::optional<std::string>& value, bool respell = false);
    // Every key as written: Driver and Description first where set.
    std::vector<DsnAttribute> Entries() const;
    // From keys in file order; the first of a repeated key counts, as it
    // does for the driver manager.
    static DsnDefinition FromEntries(std::string name, const std::vector<DsnAttribute>& entries);
};

struct DriverInfo {
    std::string name;     // the section in odbcinst.ini
    std::string library;  // its Driver= value
    std::string description;
};

// unixODBC caps data source names at 32 bytes (SQL_MAX_DSN_LENGTH). A line
// "key=value" must fit kMaxLineBytes, or the driver manager reads its rest as
// a line of its own.
constexpr size_t kMaxDsnNameBytes = 32;

// A key that both the person and another writer changed since the source was
// read; a value is absent where the key was not there (or is to go).
struct DsnConflict {
    std::string key;
    std::optional<std::string> original, theirs, yours;
};

// A change refused because of such keys; nothing was written. The message
// lists them, for a person.
class DsnConflictError : public DsnError {
  public:
    DsnConflictError(const std::string& message, std::vector<DsnConflict> conflicts)
        : DsnError(InstallerErrorCode::RequestFailed, message), conflicts_(std::move(conflicts)) {}
    const std::vector<DsnConflict>& conflicts() const { return conflicts_; }

  private:
    std::vector<DsnConflict> conflicts_;
};

// The drivers registered in odbcinst.ini, in file order. Throws DsnError.
std::vector<DriverInfo> InstalledDrivers();

// The data sources of one scope's file, in file order; none when the file is
// missing (it is not created).
std::vector<DsnSummary> ListDsns(DsnScope scope);

// Every key of a data source, or nothing when the scope has no such source.
// Throws DsnError for a source the program does not change (see above).
std::optional<DsnDefinition> ReadDsn(DsnScope scope, const std::string& name);

// What to say before changing the source `name`: "" when nothing, else that
// the file has later sections of that name, which the driver manager does
// not use while this one is there.
std::string DsnTwinNote(DsnScope scope, const std::string& name);

// Why a name would be misread by the driver manager, or "" when it is fine.
std::string DsnNameProblem(const std::string& name);

// Why the scope's file cannot be written, or "" when it can.
std::string ScopeWriteProblem(DsnScope scope);

// Creates the source (`replacing` empty) at the end of the file, or rewrites
// the source `replacing` (renamed when the names differ) in its place so that
// it holds exactly `dsn`. Throws DsnError, nothing changed then: for a bad
// name (InvalidDsn, also for a name another source has), no or a bad driver
// (InvalidName), a bad key or value (InvalidKeywordValue), a file that cannot be written
// (RequestFailed) or a write that failed (WritingSysinfoFailed).
void SaveDsn(DsnScope scope, const DsnDefinition& dsn, const std::string& replacing = {});

// An edit: the keys, description, driver and name the person changed from
// `original` (the source as read when the edit began) to `edited`, put onto
// the source as it is in the file now. What the person left alone keeps
// what another writer gave it meanwhile. Throws DsnConflictError when the
// person changed a key that another writer changed otherwise, and DsnError
// as SaveDsn; nothing changed then.
void SaveDsnChanges(DsnScope scope, const DsnDefinition& original, const DsnDefinition& edited);

// Removes a source from its scope's file. Throws DsnError; nothing changed then.
void RemoveDsn(DsnScope scope, const std::string& name);

// The error for a source that the scope does not have.
DsnError MissingDsnError(DsnScope scope, const std::string& name);

// The error for a source shadowed by the earlier section `shadowedBy` of the
// same name: the program changes neither it nor, in its place, the other.
DsnError ShadowedDsnError(DsnScope scope, const std::string& name, const std::string& shadowedBy);

}  // namespace velmar
