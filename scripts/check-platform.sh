#!/usr/bin/env bash
# Fails when a POSIX or Windows header, or a call that only one of them has, appears outside the
# platform layer (src/platform) in code that Windows builds: the files of the Windows build
# (its compile_commands.json), the project's headers beside them, and the windows' code
# (src/dialogs, src/wizard, app), which Windows builds with Qt.
#
#   scripts/check-platform.sh build-windows/compile_commands.json
set -euo pipefail
cd "$(dirname "$0")/.."
commands=${1:?usage: $0 COMPILE_COMMANDS_JSON}

mapfile -t files < <(python3 - "$commands" "$PWD" <<'PY'
import json, os, sys
root = sys.argv[2] + "/"
files = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and "/build" not in path[len(root):]:
        files.add(path[len(root):])
folders = {os.path.dirname(f) for f in files}
for folder in folders | {"src/dialogs", "src/wizard", "src/wizard/dsn", "app"}:
    for name in os.listdir(folder):
        if name.endswith(".h") or folder in ("src/dialogs", "src/wizard", "src/wizard/dsn", "app"):
            if name.endswith((".h", ".cpp")):
                files.add(os.path.join(folder, name))
for f in sorted(files):
    if not f.startswith("src/platform/"):
        print(f)
PY
)
((${#files[@]} > 20)) || { echo "check-platform: too few files from $commands" >&2; exit 1; }

headers='#include <(unistd|termios|fcntl|pwd|grp|dlfcn|poll|langinfo|malloc|iconv|dirent|pthread|spawn|syslog|netdb|windows|winsock2|ws2tcpip|io|process|direct|conio|shlobj)\.h>|#include <(sys|netinet|arpa)/'
calls='\b(setenv|unsetenv|sigaction|isatty|getline|_exit|fork|execve|popen|madvise|mmap|newlocale|nl_langinfo|getpwuid|getuid|geteuid|dlopen|readlink|mkstemp|flock|fsync|usleep|tcsetattr|SetConsole[A-Za-z]*|GetStdHandle|_setmode|_putenv_s|TerminateProcess)[[:space:]]*\('
if found=$(grep -nE "$headers|$calls" "${files[@]}"); then
    echo "check-platform: POSIX or Windows code outside src/platform in what Windows builds:" >&2
    echo "$found" >&2
    exit 1
fi
echo "check-platform: ${#files[@]} files free of POSIX and Windows calls"
