#!/usr/bin/env bash
# Runs the benchmarks against a build folder: ./bench/run-bench.sh BUILD_DIR
# KADRIX_BENCH_ENTRIES sets the size of the cataloguing benchmark's tree
# (1,000,000 entries by default), KADRIX_BENCH_RUNS the runs per figure.
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
entries="${KADRIX_BENCH_ENTRIES:-1000000}"
runs="${KADRIX_BENCH_RUNS:-3}"

# The synthetic tree lives under /tmp and goes when the script ends, however it ends.
work="$(mktemp -d /tmp/kadrix-bench.XXXXXX)"
trap 'rm -rf --one-file-system "$work"' EXIT
"$build/bench/kadrix-catalog-bench" --entries "$entries" --runs "$runs" --in "$work"
# diff against the walk alone, on a tree of its own (catalogued, then changed).
mkdir "$work/diff"
"$build/bench/kadrix-diff-bench" --entries "$entries" --runs "$runs" --in "$work/diff"

# The volume list of 10,000 volumes and the export of a 1,000,000-entry volume.
"$build/bench/bench_contents"
# The contents window: a root of 10,000 entries, folders of 100,000 and 1,000.
"$build/bench/bench_contents_window"
# A name search over 10,000,000 entries in 1,000 volumes.
"$build/bench/bench_search" --keep
# kadrix-cli search printing text, --json and --jsonl for about 60,000 hits.
"$build/bench/bench_cli_json"
"$build/bench/bench_cli_stream"
# The search window on the same catalog: Find to filled result box, and the
# result box loading 100,000 hits.
"$build/bench/bench_search_window"
# From an abort (the flag, or SIGINT to kadrix-cli) to the end of the
# statement running, on a volume of 2,000,000 files.
"$build/bench/bench_statement_stop"
# Cataloguing with content hashes against cat over the same files.
"$(dirname "$0")/hashes/bench-hashes.sh" "$build"
# duplicates --content, at-risk and where over 1,000,000 hashed files in 100 volumes.
"$build/bench/bench_content" --volumes 100 --entries 10000 --runs "$runs" --drop
# What each table and index of a catalogue costs per entry.
"$(dirname "$0")/store/catalog-size.sh" "$build"
# Cataloguing with photo details against exiv2 -pa over 10,000 photos.
"$(dirname "$0")/media/bench-media.sh" "$build"
# Cataloguing with archives against bsdtar -tf over a 50,000-member zip and a 1 GB tar.gz.
"$(dirname "$0")/archives/bench-archives.sh" "$build"
