#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks its file list and declared
# dependencies, installs it with apt, runs the installed headless runner and
# removes the package again. Needs root or sudo.
#
#   scripts/check-package.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
package=velmar4-dbtest

fail() {
    echo "check-package: $*" >&2
    exit 1
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# Another apt run on the machine holds the lock for a while: wait for it.
apt_get() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >"$build/cpack.log" 2>&1 ||
    { cat "$build/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/package/"$package"_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb in $build/package"; fi
deb=$(realpath "${debs[0]}")

# File list: everything under /usr, and the pieces the programs need.
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
outside=$(grep -v '^\./usr/' <<<"$files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
expected=(./usr/bin/velmar4-dbtest-cli ./usr/share/man/man1/velmar4-dbtest-cli.1.gz
    "./usr/share/doc/$package/copyright")
depends_on=(libodbc2 libqt6core6)
if [ -x "$build/bin/velmar4-dbtest" ]; then
    expected+=(./usr/bin/velmar4-dbtest ./usr/share/man/man1/velmar4-dbtest.1.gz
        ./usr/share/applications/velmar4-dbtest.desktop
        ./usr/share/icons/hicolor/scalable/apps/velmar4-dbtest.svg)
    for size in 16 24 32 48 64 128 256; do
        expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/velmar4-dbtest.png")
    done
    depends_on+=(libqt6widgets6)
fi
for f in "${expected[@]}"; do
    grep -qxF -- "$f" <<<"$files" || fail "$f is not in the package"
done

# Declared dependencies: the libraries as Depends, the ODBC drivers as Recommends.
fields() { dpkg-deb -f "$deb" "$1" | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
for p in "${depends_on[@]}"; do
    fields Depends | grep -qxF "$p" || fail "Depends lacks $p: $(dpkg-deb -f "$deb" Depends)"
done
for p in odbc-mariadb odbc-postgresql tdsodbc; do
    fields Recommends | grep -qxF "$p" || fail "Recommends lacks $p"
done
version=$(dpkg-deb -f "$deb" Version)

# Installed, the runner runs and finds all its libraries; removed, nothing is left.
remove() { apt_get purge -y -qq "$package" >/dev/null 2>&1 || true; }
trap remove EXIT
apt_get install -y -qq --no-install-recommends "$deb" 2>&1 >/dev/null |
    { grep -v '^debconf: delaying package configuration' || true; } >&2
out=$(/usr/bin/velmar4-dbtest-cli --version)
[ "$out" = "velmar4-dbtest-cli $version" ] || fail "--version printed '$out', expected $version"
for exe in /usr/bin/velmar4-dbtest-cli /usr/bin/velmar4-dbtest; do
    [ -e "$exe" ] || continue
    if ldd "$exe" | grep -q 'not found'; then fail "$exe lacks libraries: $(ldd "$exe")"; fi
done
trap - EXIT
apt_get purge -y -qq "$package" >/dev/null
! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    fail "$package is still installed"
[ ! -e /usr/bin/velmar4-dbtest-cli ] || fail "/usr/bin/velmar4-dbtest-cli is still there"
echo "Package $(basename "$deb"): contents and dependencies checked, installed, ran, removed."
