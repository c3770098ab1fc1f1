#!/usr/bin/env bash
# Looking inside archives against the floor, over the same archives:
#   ./bench/archives/bench-archives.sh BUILD_DIR
# A folder holding a zip of KADRIX_BENCH_MEMBERS members (50,000 by default)
# and a tar.gz of about KADRIX_BENCH_TAR_MB MiB (1024 by default, of data
# that does not compress, so the tar.gz is that large):
# `catalog --archives` against `bsdtar -tf` over both archives plus the plain
# catalogue (bsdtar is Debian's libarchive-tools). All in the page cache; the
# best of KADRIX_BENCH_RUNS runs is reported. The target: within 1.3 x.
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
runs="${KADRIX_BENCH_RUNS:-3}"
members="${KADRIX_BENCH_MEMBERS:-50000}"
tar_mb="${KADRIX_BENCH_TAR_MB:-1024}"
command -v bsdtar >/dev/null || { echo "bsdtar is not installed: apt-get install libarchive-tools" >&2; exit 1; }
work="$(mktemp -d "${KADRIX_BENCH_DIR:-/tmp}/kadrix-archive-bench.XXXXXX")"
trap 'rm -rf --one-file-system "$work"' EXIT

mkdir "$work/bin"
cp "$build/bin/kadrix-cli" "$build/bin/dist.tpl" "$build/bin/header.rtf" "$work/bin/"
cli() { "$work/bin/kadrix-cli" --db "$work/cat.mdb" "$@"; }
cli new "$work/cat.mdb" >/dev/null

# Each figure: the best of $runs of "$@", as wall-clock seconds and as the
# processor seconds (user + system) the run and its children took; the
# second stays fair on a machine that is busy with other work.
best() {
    local b="" c=""
    for _ in $(seq "$runs"); do
        local t
        t=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
        b=$(echo "$t ${b:-999999}" | awk '{print ($1<$4)?$1:$4}')
        c=$(echo "$t ${c:-999999}" | awk '{d=$2+$3; print (d<$4)?d:$4}')
    done
    echo "$b $c"
}

medium="$work/backup"
mkdir -p "$medium" "$work/src"
python3 - "$medium/project-2019.zip" "$members" <<'PY'
import sys, zipfile
path, n = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(n):
        z.writestr("project/src/module%03d/file%06d.txt" % (i % 500, i), "line %d\n" % i * 4)
PY
# 16 files of random bytes in one tar.gz, gzip's fastest level.
per=$(( tar_mb / 16 ))
for i in $(seq 1 16); do head -c $(( per << 20 )) /dev/urandom >"$work/src/part$i.bin"; done
tar -C "$work/src" -cf - . | gzip -1 >"$medium/logs-2019.tar.gz"
rm -rf "$work/src"
bsdtarall() { bsdtar -tf "$medium/project-2019.zip" && bsdtar -tf "$medium/logs-2019.tar.gz"; }
cli catalog "$medium" --name Backup >/dev/null
cat "$medium"/* >/dev/null  # into the page cache
read -r w_bsdtar c_bsdtar <<<"$(best bsdtarall)"
read -r w_plain c_plain <<<"$(best cli catalog "$medium")"
plain_and_bsdtar() { cli catalog "$medium" && bsdtarall; }
read -r w_both c_both <<<"$(best plain_and_bsdtar)"
read -r w_arch c_arch <<<"$(best cli catalog "$medium" --archives)"
said=$(cli catalog "$medium" --archives | head -1)
echo "zip of $members members ($(du -m "$medium/project-2019.zip" | cut -f1) MiB) and a tar.gz of $(du -m "$medium/logs-2019.tar.gz" | cut -f1) MiB, in the page cache:"
echo "  $said"
echo "                             wall s   cpu s   (ratios of wall, of cpu)"
awk -v wt="$w_bsdtar" -v ct="$c_bsdtar" -v wp="$w_plain" -v cp="$c_plain" -v wb="$w_both" \
    -v cb="$c_both" -v wa="$w_arch" -v ca="$c_arch" 'BEGIN {
    printf "  bsdtar -tf (both)          %6.2f  %6.2f\n", wt, ct
    printf "  catalog                    %6.2f  %6.2f\n", wp, cp
    printf "  catalog + bsdtar -tf       %6.2f  %6.2f\n", wb, cb
    printf "  catalog --archives         %6.2f  %6.2f  (%.2f, %.2f x catalog + bsdtar -tf)\n", wa, ca, wa / wb, ca / cb }'
