#!/usr/bin/env bash
# build-deb.sh [--install] [BUILD]: builds the .deb with CPack in BUILD
# (default build/), checks its file list, validates the desktop entry and the
# AppStream data it holds and runs lintian, which must report no error.
# With --install (as root) it also installs the package with apt, runs the
# menu entry's command and kadrix-cli as an unprivileged user, removes the
# package and checks that none of its files is left.
set -euo pipefail

install=0
if [ "${1:-}" = --install ]; then install=1; shift; fi
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)

step() { printf '\n== %s\n' "$*"; }
fail() { echo "build-deb: $*" >&2; exit 1; }

step "build ($build)"
# A build of its own, without the tests: the package holds nothing of them.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/kadrix_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kadrix_*.deb)
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
echo "$deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends

step "file list (dpkg-deb -c)"
list=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
echo "$list" | grep -v '/$'
required=(/usr/bin/kadrix /usr/bin/kadrix-cli
          /usr/share/kadrix/dist.tpl /usr/share/kadrix/header.rtf /usr/share/kadrix/Kadrix.html
          /usr/share/man/man1/kadrix.1.gz /usr/share/man/man1/kadrix-cli.1.gz
          /usr/share/bash-completion/completions/kadrix-cli
          /usr/share/zsh/vendor-completions/_kadrix-cli /usr/share/fish/vendor_completions.d/kadrix-cli.fish
          /usr/share/doc/kadrix/copyright /usr/share/doc/kadrix/changelog.gz
          /usr/share/icons/hicolor/scalable/apps/kadrix.svg)
for size in 16 22 24 32 48 64 128 256; do
    required+=(/usr/share/icons/hicolor/${size}x${size}/apps/kadrix.png)
done
for f in "${required[@]}"; do
    grep -qx "$f" <<<"$list" || fail "missing from the package: $f"
done
desktop=$(grep -x '/usr/share/applications/.*\.desktop' <<<"$list") || fail "no desktop entry"
metainfo=$(grep -x '/usr/share/metainfo/.*\.metainfo\.xml' <<<"$list") || fail "no AppStream data"
if grep -v -e '^/usr/bin/' -e '^/usr/share/' -e '^/usr/$' <<<"$list"; then
    fail "files outside /usr/bin and /usr/share"
fi
echo "file list: ${#required[@]} required files present, nothing outside /usr/bin and /usr/share"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"

step "desktop-file-validate $desktop"
desktop-file-validate "$unpacked$desktop" && echo "no problems"

step "appstreamcli validate --no-net $metainfo"
appstreamcli validate --no-net "$unpacked$metainfo"

step "lintian"
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "${lintian_out:-(no tags)}"
if grep -q '^E:' <<<"$lintian_out"; then fail "lintian reports errors"; fi
echo "lintian: no errors"

[ "$install" = 1 ] || exit 0

step "apt install $deb"
[ "$(id -u)" -eq 0 ] || fail "--install needs root"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" 2>&1 | tail -3
dpkg -s kadrix | grep -E '^(Status|Version):'

home=$(mktemp -d)
chown nobody: "$home"
as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups
           env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8)
step "the installed programs as nobody"
"${as_nobody[@]}" kadrix-cli --version
"${as_nobody[@]}" kadrix-cli volumes
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
echo "menu entry's command: $exec_line"
"${as_nobody[@]}" QT_QPA_PLATFORM=offscreen $exec_line &
pid=$!
sleep 3
if kill -0 "$pid" 2>/dev/null; then
    echo "$exec_line is running after 3 s; ending it"
    kill -TERM "$pid"
    wait "$pid" || true
else
    wait "$pid" || fail "$exec_line ended with status $?"
    fail "$exec_line ended on its own"
fi
ls -A "$home/.local/share/kadrix"
rm -rf "$home"

step "apt remove kadrix"
DEBIAN_FRONTEND=noninteractive apt-get remove -y kadrix 2>&1 | tail -2
left=0
while read -r f; do
    [ -z "$f" ] || [ -d "$f" ] && continue
    if [ -e "$f" ]; then echo "left behind: $f"; left=1; fi
done <<<"$list"
for d in /usr/share/kadrix /usr/share/doc/kadrix; do
    [ ! -e "$d" ] || { echo "left behind: $d"; left=1; }
done
dpkg -s kadrix 2>/dev/null | grep '^Status' || echo "dpkg: kadrix is not installed"
[ "$left" = 0 ] || fail "files left behind after apt remove"
echo "apt remove: none of the package's files is left"
