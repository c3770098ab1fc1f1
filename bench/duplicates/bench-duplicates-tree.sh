#!/usr/bin/env bash
# Duplicates over one synthetic tree catalogued as several volumes (by default
# a 1,000,000-entry tree as 10 volumes: 10,000,000 rows, every file a copy),
# side by side in one run with the floor: `sort | uniq -c` over a plain list of
# the same files' names and sizes. With OLD_BUILD it runs that build's
# kadrix-cli on the same catalog too and compares the two outputs byte for byte.
#
#   bench/duplicates/bench-duplicates-tree.sh BUILD_DIR [OLD_BUILD_DIR]
#
# KADRIX_BENCH_ENTRIES (1000000) sizes the tree, KADRIX_BENCH_COPIES (10) the
# volumes; KADRIX_BENCH_OUTPUTS names a folder to keep the outputs in. The tree and the catalog are kept under /tmp and reused while
# complete (KADRIX_BENCH_DROP=1 removes them at the end).
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR [OLD_BUILD_DIR]}"
old="${2:-}"
entries="${KADRIX_BENCH_ENTRIES:-1000000}"
copies="${KADRIX_BENCH_COPIES:-10}"
base="/tmp/kadrix-bench-duplicates-tree-${entries}x${copies}"
tree="$base.tree"
catalog="$base.mdb"
cli="$build/bin/kadrix-cli"
[ -x "$cli" ] || cli="$(find "$build" -name kadrix-cli -type f -perm -u+x | head -n 1)"

# The programs run as copies in a folder of their own (with the files they
# read beside them): their settings stay there.
work="$(mktemp -d /tmp/kadrix-bench-dup.XXXXXX)"
trap 'rm -rf --one-file-system "$work"' EXIT
copyProgram() {
    mkdir -p "$work/$2"
    cp "$(dirname "$1")"/* "$work/$2/"
    echo "$work/$2/kadrix-cli"
}
new="$(copyProgram "$cli" new)"

if [ ! -f "$tree.done" ]; then
    rm -rf --one-file-system "$tree" "$catalog"
    "$build/bench/kadrix-maketree" "$tree" "$entries"
    touch "$tree.done"
fi
if [ ! -f "$catalog" ]; then
    rm -f "$catalog.part"
    "$new" new "$catalog.part" >/dev/null
    "$new" --db "$catalog.part" catalog "$tree" --name "Copy 1" >/dev/null
    for i in $(seq 2 "$copies"); do
        "$new" --db "$catalog.part" catalog "$tree" --new-id --name "Copy $i" >/dev/null
    done
    mv "$catalog.part" "$catalog"
else
    echo "reusing $catalog"
fi

# The floor's input: each volume's files of some size, name and size a line
# (the marker file at the root is no file of the medium's).
for i in $(seq 1 "$copies"); do
    find "$tree" -mindepth 1 -type f -size +0 ! -path "$tree/Kadrix.cat" -printf '%f\t%s\n'
done >"$work/names.txt"
echo "$(wc -l <"$work/names.txt") files of some size in $copies volumes of a $entries-entry tree"

# Runs "$@" with stdout to FILE; prints wall seconds and peak MB.
timed() {
    local out="$1"
    shift
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$out"
    read -r secs kb <"$work/time"
    printf '%s %s' "$secs" "$((kb / 1024))"
}

printf '%-44s %8s %8s %8s\n' "run" "wall s" "peak MB" "x floor"
read -r fs fm <<<"$(timed "$work/floor.txt" sh -c "LC_ALL=C sort '$work/names.txt' | LC_ALL=C uniq -c")"
printf '%-44s %8s %8s %8s\n' "sort | uniq -c (floor)" "$fs" "$fm" "1.00"
row() {
    local label="$1" out="$2"
    shift 2
    read -r s m <<<"$(timed "$out" "$@")"
    printf '%-44s %8s %8s %8s\n' "$label" "$s" "$m" "$(echo "scale=2; $s / $fs" | bc)"
}
row "kadrix-cli duplicates" "$work/new.txt" "$new" --db "$catalog" duplicates
row "kadrix-cli duplicates --json" "$work/new.json" "$new" --db "$catalog" duplicates --json
if [ -n "$old" ]; then
    oldcli="$old/bin/kadrix-cli"
    [ -x "$oldcli" ] || oldcli="$(find "$old" -name kadrix-cli -type f -perm -u+x | head -n 1)"
    oldcli="$(copyProgram "$oldcli" old)"
    row "old kadrix-cli duplicates" "$work/old.txt" "$oldcli" --db "$catalog" duplicates
    row "old kadrix-cli duplicates --json" "$work/old.json" "$oldcli" --db "$catalog" duplicates --json
    cmp "$work/old.txt" "$work/new.txt" && echo "text output identical to the old program's"
    cmp "$work/old.json" "$work/new.json" && echo "--json output identical to the old program's"
fi
tail -n 1 "$work/new.txt"
if [ -n "${KADRIX_BENCH_OUTPUTS:-}" ]; then
    mv "$work"/*.txt "$work"/*.json "$KADRIX_BENCH_OUTPUTS"/
fi
if [ "${KADRIX_BENCH_DROP:-0}" = 1 ]; then
    rm -rf --one-file-system "$tree" "$tree.done" "$catalog"
fi
