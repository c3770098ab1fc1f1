#!/usr/bin/env bash
# install-test.sh BUILD WIDGETS: installs BUILD into a temporary prefix and
# runs the installed programs as a user who cannot write the program folder:
# - kadrix-cli catalogues a fixture folder; the catalog and the settings land
#   in that user's data folder, the template and the header come from
#   PREFIX/share/kadrix, and nothing is written under the prefix;
# - a portable copy (delivered files beside the program) writes beside itself
#   when its folder is writable and to the data folder when it is not;
# - kadrix (when WIDGETS is 1) starts on the offscreen platform on the same
#   catalog, shows its main window and runs until this test ends it.
set -euo pipefail

build=$(cd "$1" && pwd)
widgets=${2:-1}
work=$(mktemp -d)
chmod 755 "$work"
gui_pid=
cleanup() {
    [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
check() { local what=$1; shift; "$@" || fail "$what"; echo "ok: $what"; }

# Who runs the installed programs. As root every folder is writable to
# access(), so the programs run as an unprivileged user instead.
as_user=()
owner=$(id -u):$(id -g)
if [ "$(id -u)" -eq 0 ]; then
    uid=$(id -u nobody) gid=$(id -g nobody)
    if command -v setpriv >/dev/null; then
        as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
    elif command -v runuser >/dev/null; then
        as_user=(runuser -u nobody --)
    else
        fail "running as root without setpriv or runuser: no unprivileged user to run as"
    fi
    owner=$uid:$gid
    echo "running the installed programs as nobody ($uid:$gid) through ${as_user[0]}"
else
    echo "running the installed programs as $(id -un)"
fi
# A clean environment: HOME and the data folder are the test's own.
user_home=$work/home
mkdir -p "$user_home"
run() { "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" LANG=C.UTF-8 "$@"; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log"; fail "cmake --install"; }
share=$prefix/share/kadrix
for f in bin/kadrix-cli share/kadrix/dist.tpl share/kadrix/header.rtf share/kadrix/Kadrix.html \
         share/man/man1/kadrix-cli.1.gz share/bash-completion/completions/kadrix-cli \
         share/zsh/vendor-completions/_kadrix-cli share/fish/vendor_completions.d/kadrix-cli.fish \
         share/doc/kadrix/copyright share/doc/kadrix/changelog.gz; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
if [ "$widgets" = 1 ]; then
    for f in bin/kadrix share/man/man1/kadrix.1.gz share/icons/hicolor/scalable/apps/kadrix.svg \
             share/icons/hicolor/48x48/apps/kadrix.png share/icons/hicolor/256x256/apps/kadrix.png; do
        [ -f "$prefix/$f" ] || fail "not installed: $f"
    done
    ls "$prefix"/share/applications/*.desktop "$prefix"/share/metainfo/*.metainfo.xml >/dev/null
fi
echo "ok: installed layout"

# Marks on the installed template and header, to see that they are the files read.
sqlite3 "$share/dist.tpl" "PRAGMA user_version = 4711;"
sed -i 's/Arial;/Arial Installed;/' "$share/header.rtf"
chmod -R a-w "$prefix"
before=$(cd "$prefix" && find . | sort)

# The fixture volume; the marker file goes into its root, so the user owns it.
fixture=$work/fixture
mkdir -p "$fixture/docs/old"
printf 'hello\n' >"$fixture/readme.txt"
printf 'twelve bytes' >"$fixture/docs/notes.txt"
printf 'x' >"$fixture/docs/old/a.dat"
chown -R "$owner" "$fixture" "$user_home"

cli=$prefix/bin/kadrix-cli
run "$cli" catalog "$fixture" --name "Fixture Disk" >"$work/catalog.out" 2>&1 ||
    { cat "$work/catalog.out"; fail "kadrix-cli catalog"; }
data=$user_home/.local/share/kadrix
check "the catalog is in the user's data folder" test -f "$data/Kadrix.mdb"
check "the settings are in the user's data folder" test -f "$data/Kadrix.ini"
check "the catalog was made from the installed template" \
    test "$(sqlite3 "$data/Kadrix.mdb" 'PRAGMA user_version;')" = 4711
run "$cli" volumes >"$work/volumes.out"
grep -q '^Fixture Disk ' "$work/volumes.out" || { cat "$work/volumes.out"; fail "volume not listed"; }
run "$cli" search --ext txt --rtf "$user_home/result.rtf" >"$work/search.out"
check "the search finds the fixture's text files" grep -q "notes.txt" "$work/search.out"
check "the search result starts with the installed header" \
    grep -q 'Arial Installed;' "$user_home/result.rtf"
after=$(cd "$prefix" && find . | sort)
check "nothing was written under the prefix" test "$before" = "$after"

# XDG_DATA_HOME moves the data folder; a command that only reads makes nothing there.
xdg=$work/xdg
mkdir -p "$xdg" && chown "$owner" "$xdg"
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" XDG_DATA_HOME="$xdg" \
    "$cli" volumes >/dev/null 2>&1 || true
check "a command that reads makes no data folder" test ! -e "$xdg/kadrix"
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" XDG_DATA_HOME="$xdg" \
    "$cli" catalog "$fixture" --name "Fixture Disk" >/dev/null
check "XDG_DATA_HOME is honoured" test -f "$xdg/kadrix/Kadrix.mdb"

# A portable copy: the delivered files beside the program.
portable=$work/portable
mkdir -p "$portable"
cp "$cli" "$share/dist.tpl" "$share/header.rtf" "$portable/"
chmod 755 "$portable"
[ "$(id -u)" -eq 0 ] || chmod 555 "$portable"
rm -rf "$xdg/kadrix"
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" XDG_DATA_HOME="$xdg" \
    "$portable/kadrix-cli" catalog "$fixture" --name "Fixture Disk" >/dev/null
check "a read-only portable copy writes to the data folder" test -f "$xdg/kadrix/Kadrix.mdb"
check "... and not beside itself" test ! -e "$portable/Kadrix.mdb"
chmod 755 "$portable" && chown "$owner" "$portable"
"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" XDG_DATA_HOME="$xdg" \
    "$portable/kadrix-cli" catalog "$fixture" --name "Fixture Disk" >/dev/null
check "a writable portable copy writes beside itself" test -f "$portable/Kadrix.mdb"

if [ "$widgets" = 1 ]; then
    # The program on the same catalog. The accessibility cache's debug output
    # names each widget as it is registered; the main window's line shows it
    # was created and shown (a window that is not shown is listed "invisible").
    log=$work/kadrix.log
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home" LANG=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="qt.accessibility.cache.debug=true" \
        "$prefix/bin/kadrix" >"$log" 2>&1 &
    gui_pid=$!
    seen=
    for _ in $(seq 1 200); do
        if grep -q 'role=Window.*name = "fVolumes").*rect=' "$log"; then
            seen=1
            break
        fi
        kill -0 "$gui_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$seen" ] || { cat "$log"; fail "the main window of kadrix was not seen"; }
    echo "ok: kadrix showed its main window: $(grep -o 'name="[^"]*" role=Window' "$log" | head -1)"
    sleep 1
    kill -0 "$gui_pid" 2>/dev/null || fail "kadrix ended on its own"
    kill -TERM "$gui_pid"
    status=0
    wait "$gui_pid" || status=$?
    gui_pid=
    check "kadrix ended by the test's signal (status $status)" test "$status" -eq 143
    after=$(cd "$prefix" && find . | sort)
    check "the program wrote nothing under the prefix" test "$before" = "$after"
    check "the program and kadrix-cli share one catalog" \
        test "$(find "$user_home" -name Kadrix.mdb)" = "$data/Kadrix.mdb"
fi
echo "PASS"
