#!/usr/bin/env bash
# Fails when a POSIX or Windows header, or a call that only one of them has, appears in the
# program's code (src, app, cli) outside the platform layer (src/platform), whichever system
# builds the file.
#
#   scripts/check-platform.sh
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'app/*.cpp' 'app/*.h' 'cli/*.cpp' 'cli/*.h' |
    grep -v '^src/platform/')
((${#files[@]} > 20)) || { echo "check-platform: too few files" >&2; exit 1; }

headers='#include <(unistd|termios|fcntl|pwd|grp|dlfcn|poll|langinfo|malloc|iconv|dirent|pthread|spawn|syslog|netdb|windows|winsock2|ws2tcpip|io|process|direct|conio|shlobj)\.h>|#include <(sys|netinet|arpa)/'
calls='\b(setenv|unsetenv|sigaction|isatty|getline|_exit|fork|execve|popen|madvise|mmap|newlocale|nl_langinfo|getpwuid|getuid|geteuid|getpid|dlopen|readlink|lstat|fstat|fchown|fchmod|access|unlink|mkstemp|flock|fsync|usleep|tcsetattr|SetConsole[A-Za-z]*|GetStdHandle|_setmode|_putenv_s|TerminateProcess|CreateFile[AW]?|MoveFileEx[AW]?)[[:space:]]*\('
if found=$(grep -nE "$headers|$calls" "${files[@]}"); then
    echo "check-platform: POSIX or Windows code outside src/platform:" >&2
    echo "$found" >&2
    exit 1
fi
echo "check-platform: ${#files[@]} files free of POSIX and Windows calls"
