// A private ODBC configuration in a temporary folder, so that tests never see
// or touch the machine's own (/etc, the home folder), and the driver manager's
// own view of it, to check our reading and writing against.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "odbcconfig/datasources.h"

namespace velmar::testing {

// Writes a file, replacing what was there.
void WriteFile(const std::string& path, const std::string& bytes);
// A file's bytes, or nothing when it cannot be read.
std::optional<std::string> Bytes(const std::string& path);

class PrivateOdbc {
  public:
    // Points ODBCSYSINI at <folder>/sys and ODBCINI at <folder>/user/odbc.ini,
    // both odbc.ini files empty, with `drivers` as the odbcinst.ini. unixODBC
    // reads $ODBCSYSINI once per process: make one before the first ODBC
    // call and keep it for the whole process.
    explicit PrivateOdbc(const std::string& drivers = DebianDrivers());
    // Removes the folder.
    ~PrivateOdbc();
    PrivateOdbc(const PrivateOdbc&) = delete;
    PrivateOdbc& operator=(const PrivateOdbc&) = delete;

    // The Debian ODBC drivers, as registered where $ODBCSYSINI points when it
    // names one (the test servers' configuration), else by their libraries.
    static std::string DebianDrivers();

    const std::string& folder() const { return folder_; }
    const std::string& userIni() const { return userIni_; }
    const std::string& systemIni() const { return systemIni_; }
    const std::string& driverIni() const { return driverIni_; }
    const std::string& ini(DsnScope scope) const {
        return scope == DsnScope::System ? systemIni_ : userIni_;
    }

    // Gives both odbc.ini files these contents; nothing removes the file
    // (a folder in its place too). The driver manager reads them afresh.
    void Reset(const std::optional<std::string>& user, const std::optional<std::string>& system);

    // The bytes of both files, to compare before and after.
    struct Snapshot {
        std::optional<std::string> user;
        std::optional<std::string> system;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Snap() const;

  private:
    std::string folder_;
    std::string userIni_;
    std::string systemIni_;
    std::string driverIni_;
};

// The one private configuration of a test process, made at first use with
// the Debian drivers.
PrivateOdbc& ProcessOdbc();

// The sources the driver manager lists (SQLDataSources), user sources first,
// in its order.
std::vector<DataSourceInfo> DriverManagerSources();
// The names of one scope's sources as the driver manager lists them.
std::vector<std::string> DriverManagerNames(DsnScope scope);
// The section names `odbcinst -q -s` lists for one scope.
std::vector<std::string> OdbcinstSources(DsnScope scope);
// The keys of a section in one scope as the driver manager reads them
// (SQLGetPrivateProfileString), in its order.
std::vector<std::string> DriverManagerKeys(DsnScope scope, const std::string& section);
// The value the driver manager reads for a key of a section in one scope;
// nothing when it has no such key.
std::optional<std::string> DriverManagerValue(DsnScope scope, const std::string& section,
                                              const std::string& key);

// Makes a file or folder unwritable for this process even as root (the
// immutable flag; permissions would not stop root), else by its permissions.
// Undone when destroyed.
class Unwritable {
  public:
    explicit Unwritable(const std::string& path);
    ~Unwritable();
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
    bool immutable_ = false;
    unsigned mode_ = 0;
};

}  // namespace velmar::testing
