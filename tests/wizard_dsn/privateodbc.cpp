/*
 * Sets up a throwaway unixODBC configuration under a temporary root: a driver list, a user
 * odbc.ini and a system odbc.ini, with the process environment pointed at them. Reset rewrites or
 * deletes the two odbc.ini files between tests, and Bytes reads a file back raw, so a test can
 * compare the state before and after. OdbcinstSources asks the external odbcinst tool, which
 * inherits the same environment and therefore looks at the same files. Unwritable blocks writing
 * to one file for as long as the object lives.
 */
#include "privateodbc.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdlib>

#include "dialogs/msgdlgtesthook.h"

namespace {

// The last directory under /usr/lib that holds libmaodbc.so wins; without a match the x86_64 path
// stays. The single arg() call fills every %1, because they all carry the same number.
QByteArray DebianDrivers() {
    QString dir = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc");
    for (const QString& candidate : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs)) {
        if (QFileInfo::exists(QStringLiteral("/usr/lib/%1/odbc/libmaodbc.so").arg(candidate)))
            dir = QStringLiteral("/usr/lib/%1/odbc").arg(candidate);
    }
    return QStringLiteral(
               "[MariaDB Unicode]\nDescription=MariaDB Connector/ODBC (Unicode)\n"
               "Driver=%1/libmaodbc.so\nThreading=0\n\n"
               "[PostgreSQL ANSI]\nDescription=PostgreSQL ODBC driver (ANSI version)\n"
               "Driver=%1/psqlodbca.so\nDebug=0\nCommLog=0\n\n"
               "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\n"
               "Driver=%1/psqlodbcw.so\nDebug=0\nCommLog=0\n\n"
               "[FreeTDS]\nDescription=TDS driver (Sybase/MS SQL)\nDriver=%1/libtdsodbc.so\n")
        .arg(dir)
        .toUtf8();
}

// The flags are read first and written back with one bit changed, so the file's other flags
// survive. Opening for reading is enough for the ioctl, and is what still works when the flag has
// to be cleared again.
bool SetImmutable(const QString& path, bool on) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

}  // namespace

PrivateOdbc::PrivateOdbc() {
    const QString root = dir_.path();
    QDir().mkpath(root + QStringLiteral("/sys"));
    QDir().mkpath(root + QStringLiteral("/user"));
    driverIni_ = root + QStringLiteral("/sys/odbcinst.ini");
    systemIni_ = root + QStringLiteral("/sys/odbc.ini");
    userIni_ = root + QStringLiteral("/user/odbc.ini");

    QByteArray drivers = DebianDrivers();
    // ODBCSYSINI has to be read here, before it is overwritten below.
    const QString given = qEnvironmentVariable("ODBCSYSINI");
    if (!given.isEmpty()) {
        QFile file(given + QStringLiteral("/odbcinst.ini"));
        if (file.open(QIODevice::ReadOnly)) drivers = file.readAll();
    }
    QFile out(driverIni_);
    if (out.open(QIODevice::WriteOnly)) out.write(drivers);
    out.close();

    qputenv("ODBCSYSINI", QFile::encodeName(root + QStringLiteral("/sys")));
    qputenv("ODBCINI", QFile::encodeName(userIni_));
    qunsetenv("ODBCINSTINI");
    // QByteArray("") is empty but not null, so Reset creates two empty files instead of removing
    // them.
    Reset(QByteArray(""), QByteArray(""));
}

void PrivateOdbc::Reset(const QByteArray& user, const QByteArray& system) {
    for (const auto& [path, bytes] : {std::pair{userIni_, user}, std::pair{systemIni_, system}}) {
        // QFile::remove does not delete a directory, so one standing in the file's place is
        // cleared first.
        if (QFileInfo(path).isDir()) QDir(path).removeRecursively();
        QFile::remove(path);
        if (bytes.isNull()) continue;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    }
}

std::optional<QByteArray> PrivateOdbc::Bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

QStringList PrivateOdbc::OdbcinstSources(bool system) {
    QProcess odbcinst;
    odbcinst.start(QStringLiteral("odbcinst"),
                   {QStringLiteral("-q"), QStringLiteral("-s"),
                    system ? QStringLiteral("-l") : QStringLiteral("-h")});
    // If the tool is missing or fails to start there is no output, and the result is an empty
    // list.
    odbcinst.waitForFinished(30000);
    QStringList names;
    for (const QByteArray& line : odbcinst.readAllStandardOutput().split('\n')) {
        if (line.startsWith('[') && line.endsWith(']'))
            names.append(QString::fromUtf8(line.mid(1, line.size() - 2)));
    }
    return names;
}

Unwritable::Unwritable(const QString& path) : path_(path) {
    if (geteuid() == 0) {
        // Remembers which way was taken, so that the destructor undoes the same one.
        immutable_ = SetImmutable(path, true);
        ok_ = immutable_;
    } else {
        ok_ = chmod(QFile::encodeName(path).constData(), 0444) == 0;
    }
}

Unwritable::~Unwritable() {
    if (immutable_)
        SetImmutable(path_, false);
    else if (ok_)
        chmod(QFile::encodeName(path_).constData(), 0644);
}

QStringList TakeMessages() {
    QStringList lines;
    for (const MsgDlgTestHook::Answered& a : MsgDlgTestHook::TakeAnswered())
        lines.append(QString::number(static_cast<int>(a.kind)) + QLatin1Char('|') + a.text);
    return lines;
}
