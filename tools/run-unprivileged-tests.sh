#!/usr/bin/env bash
# Runs the core tests once more as a user without root rights, for a CI that
# runs as root: root reads unreadable folders and writes read-only files, so
# the tests of those cases skip or prove nothing there.
#   tools/run-unprivileged-tests.sh BUILD_DIR [USER]
# Not root: the tests have already run as an ordinary user; nothing to do.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
user=${2:-nobody}
if [ "$(id -u)" -ne 0 ]; then
    echo "Not root: the tests already ran without root rights."
    exit 0
fi
group=$(id -gn "$user")
as_user=(setpriv --reuid="$user" --regid="$group" --clear-groups)
if ! command -v setpriv >/dev/null 2>&1; then
    as_user=(runuser -u "$user" --)
fi
# The test programs read the build's bin folder (template, header) by its path.
# A checkout under a folder closed to other users (a home folder) cannot be
# read by it: the run is skipped with a warning instead of failing CI for where
# it was cloned.
if ! "${as_user[@]}" test -r "$build/bin/dist.tpl" -a -x "$build/tests"; then
    echo "warning: the build at $build cannot be read by $user; the unprivileged run is skipped." >&2
    echo "Clone and build where $user can read, e.g. under /tmp, to run it." >&2
    exit 0
fi
scratch=$(mktemp -d /tmp/kadrix-unprivileged-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chown "$user:$group" "$scratch"
mapfile -t tests < <(cd "$build" && ctest -N -L core | sed -n 's/^ *Test *#[0-9]*: *//p')
failed=()
for t in "${tests[@]}"; do
    home="$scratch/$t"
    "${as_user[@]}" mkdir "$home"
    if (cd "$home" && "${as_user[@]}" env -i PATH="$PATH" HOME="$home" TMPDIR="$home" \
        QT_QPA_PLATFORM=offscreen "$build/tests/$t" >"$scratch/$t.log" 2>&1); then
        echo "as $user: $t passed ($(grep -c '^SKIP' "$scratch/$t.log" || true) skipped)"
    else
        echo "as $user: $t FAILED"
        cat "$scratch/$t.log"
        failed+=("$t")
    fi
done
[ ${#failed[@]} -eq 0 ] || { echo "Failed as $user: ${failed[*]}"; exit 1; }
