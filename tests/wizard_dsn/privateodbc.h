// A private ODBC configuration in a temporary directory, so the tests never
// see or touch the machine's own (/etc, the home directory).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

class PrivateOdbc {
  public:
    // Points ODBCSYSINI and ODBCINI at the new directory. Must come before
    // the process's first installer call: unixODBC keeps the paths it found.
    // The drivers are the ones $ODBCSYSINI registered when it names a file,
    // else the Debian drivers by their library paths.
    PrivateOdbc();

    QString userIni() const { return userIni_; }
    QString systemIni() const { return systemIni_; }
    QString driverIni() const { return driverIni_; }

    // Gives both odbc.ini files these contents; a null array removes the file.
    void Reset(const QByteArray& user, const QByteArray& system);

    // A file's bytes, or nothing when it is missing.
    static std::optional<QByteArray> Bytes(const QString& path);

    // The bytes of both files, to compare before and after.
    struct Snapshot {
        std::optional<QByteArray> user;
        std::optional<QByteArray> system;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Snap() const { return {Bytes(userIni_), Bytes(systemIni_)}; }

    // `odbcinst -q -s` for one scope (-h user, -l system): the section names.
    static QStringList OdbcinstSources(bool system);

  private:
    QTemporaryDir dir_;
    QString userIni_;
    QString systemIni_;
    QString driverIni_;
};

// Makes a file unwritable for this process even as root (the immutable flag;
// chmod would not stop root), else read-only. Undone when destroyed.
class Unwritable {
  public:
    explicit Unwritable(const QString& path);
    ~Unwritable();
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    bool ok() const { return ok_; }

  private:
    QString path_;
    bool ok_ = false;
    bool immutable_ = false;
};

// What the MsgDlgTestHook recorded, as "kind|text" lines, emptied.
QStringList TakeMessages();
