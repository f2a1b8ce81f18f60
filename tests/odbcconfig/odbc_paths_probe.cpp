// Where our code and the installer library put the ODBC files, and the
// sources our listing and the driver manager find there, in a process of its
// own: the library reads $ODBCSYSINI once per process. With --root it first
// takes that folder as its root (so that /odbc.ini and /home are the test's),
// with --uid it goes on as that user: one with no passwd entry.
//
//   odbc_paths_probe [--root DIR] [--uid N] [--list]
//
// Prints tab-separated lines: "user", "system" and "drivers" with a path,
// then with --list "ours" and "dm" with a source as "name|driver|U" (or S).
// Only list in a root of the test's own: the driver manager creates a
// missing user file.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "odbcconfig/datasources.h"
#include "support/private_odbc.h"

using namespace velmar;

namespace {

void Print(const char* what, const std::string& text) {
    std::printf("%s\t%s\n", what, text.c_str());
}

void PrintSources(const char* what, const std::vector<DataSourceInfo>& sources) {
    for (const DataSourceInfo& s : sources)
        Print(what, s.name + "|" + s.driver + (s.scope == DsnScope::User ? "|U" : "|S"));
}

}  // namespace

int main(int argc, char** argv) {
    // Each line out at once: a sanitizer that cannot end its checks in the
    // new root takes nothing with it.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            if (chroot(argv[++i]) != 0 || chdir("/") != 0) {
                std::perror("chroot");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--uid") == 0 && i + 1 < argc) {
            const auto id = static_cast<uid_t>(std::strtoul(argv[++i], nullptr, 10));
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) {
                std::perror("setuid");
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    Print("user", DsnFilePath(DsnScope::User));
    Print("system", DsnFilePath(DsnScope::System));
    Print("drivers", DriverFilePath());
    if (!list) return 0;
    std::vector<DataSourceInfo> ours;
    ListDataSources(ours);
    PrintSources("ours", ours);
    PrintSources("dm", testing::DriverManagerSources());
    return 0;
}
