#!/usr/bin/env bash
# Cataloguing with content hashes against the floor, reading the same files:
#   ./bench/hashes/bench-hashes.sh BUILD_DIR
# 1. about 1 GiB in 64 files, in the page cache: `catalog --rehash` against
#    `cat` over the files (each run first warms the cache with cat, since the
#    hash pass drops each file's pages after it);
# 2. KADRIX_BENCH_SMALL small files (100,000 by default): `catalog --rehash`
#    against the plain catalogue plus `cat` over the files;
# 3. verify of both at the same rate.
# KADRIX_BENCH_RUNS sets the runs per figure (the best is reported).
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
runs="${KADRIX_BENCH_RUNS:-3}"
small="${KADRIX_BENCH_SMALL:-100000}"
work="$(mktemp -d "${KADRIX_BENCH_DIR:-/tmp}/kadrix-hash-bench.XXXXXX")"
trap 'rm -rf --one-file-system "$work"' EXIT

# The program copied into a folder of its own, so its settings and catalog stay there.
mkdir "$work/bin"
cp "$build/bin/kadrix-cli" "$build/bin/dist.tpl" "$build/bin/header.rtf" "$work/bin/"
cli() { "$work/bin/kadrix-cli" --db "$work/cat.mdb" "$@"; }
cli new "$work/cat.mdb" >/dev/null

best() {  # best of $runs wall-clock seconds of "$@", after `warm` each time
    local b=""
    for _ in $(seq "$runs"); do
        warm
        local t0 t1
        t0=$(date +%s.%N)
        "$@" >/dev/null
        t1=$(date +%s.%N)
        b=$(echo "$t0 $t1 ${b:-999999}" | awk '{d=$2-$1; print (d<$3)?d:$3}')
    done
    echo "$b"
}
catall() { find "$medium" -type f -print0 | xargs -0 cat >/dev/null; }
warm() { catall; }

# 1. Large files.
medium="$work/large"
mkdir -p "$medium"
for i in $(seq 1 64); do
    head -c $((16 << 20)) /dev/urandom >"$medium/file$i.bin"
done
cli catalog "$medium" --name Large >/dev/null
t_cat=$(best catall)
t_hash=$(best cli catalog "$medium" --rehash)
t_hash1=$(best cli catalog "$medium" --rehash --readers 1)
t_hash4=$(best cli catalog "$medium" --rehash --readers 4)
t_verify=$(best cli verify Large "$medium")
echo "1 GiB in 64 files, in the page cache (readers by the device: $(cli --json catalog "$medium" --rehash | grep -o '"readers": [0-9]*')):"
awk -v c="$t_cat" -v h="$t_hash" -v h1="$t_hash1" -v h4="$t_hash4" -v v="$t_verify" 'BEGIN {
    printf "  cat                        %6.2f s  %6.0f MB/s\n", c, 1073.741824 / c
    printf "  catalog --hash             %6.2f s  %6.0f MB/s  (%.2f x cat)\n", h, 1073.741824 / h, h / c
    printf "  catalog --hash --readers 1 %6.2f s  %6.0f MB/s  (%.2f x cat)\n", h1, 1073.741824 / h1, h1 / c
    printf "  catalog --hash --readers 4 %6.2f s  %6.0f MB/s  (%.2f x cat)\n", h4, 1073.741824 / h4, h4 / c
    printf "  verify                     %6.2f s  %6.0f MB/s  (%.2f x cat)\n", v, 1073.741824 / v, v / c }'
rm -rf "$medium"

# 2. Small files: 100 folders, 1 to 8 KiB each.
medium="$work/small"
python3 - "$medium" "$small" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%03d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.txt" % i), "wb") as f:
        f.write(os.urandom(1024 * (1 + i % 8)))
PY
cli catalog "$medium" --name Small >/dev/null
plain_and_cat() { cli catalog "$medium" && catall; }
t_plain=$(best cli catalog "$medium")
t_both=$(best plain_and_cat)
t_hash=$(best cli catalog "$medium" --rehash)
t_verify=$(best cli verify Small "$medium")
echo "$small small files (1-8 KiB), in the page cache:"
awk -v p="$t_plain" -v b="$t_both" -v h="$t_hash" -v v="$t_verify" 'BEGIN {
    printf "  catalog              %6.2f s\n", p
    printf "  catalog + cat        %6.2f s\n", b
    printf "  catalog --hash       %6.2f s  (%.2f x catalog + cat)\n", h, h / b
    printf "  verify               %6.2f s  (%.2f x catalog + cat)\n", v, v / b }'
