#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seed corpus.
#   fuzz/run-fuzz.sh BUILD_DIR [SECONDS_EACH]
# New inputs go to a scratch corpus beside the build, never into the repo's
# seeds; a crash stops the run with the input saved under BUILD_DIR/fuzz-crashes.
set -euo pipefail
build=${1:?build folder}
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Scratch files in memory where there is a tmpfs: the import target writes a
# catalog on every run.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
# The catalog targets' seeds are hostile catalogs made by a script, not kept
# as binary files.
"$here/make-catalog-seeds.sh" "$build/fuzz-seeds/catalog"
status=0
for target in fuzz_listing_import fuzz_pattern fuzz_settings fuzz_rtf_reader fuzz_marker \
    fuzz_catalog_schema fuzz_catalog_reader fuzz_member_names; do
    seeds="$here/corpus/$target"
    max_len=4096
    case $target in
    fuzz_catalog_*)
        seeds="$build/fuzz-seeds/catalog"
        # A catalog of a few small pages, and one with a description that
        # fills an overflow chain.
        max_len=65536
        ;;
    esac
    work="$build/fuzz-corpus/$target"
    mkdir -p "$work"
    log="$build/fuzz-$target.log"
    echo "== $target: $seconds s"
    scratch=$(mktemp -d "$shm/kadrix-fuzz-XXXXXX")
    # A fixed seed: a run explores the same inputs in the same order each time,
    # so a finding can be had again.
    if KADRIX_FUZZ_SCRATCH="$scratch" "$build/fuzz/$target" -max_total_time="$seconds" \
        -seed="${FUZZ_SEED:-1}" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -artifact_prefix="$crashes/$target-" -print_final_stats=1 \
        "$work" "$seeds" >"$log" 2>&1; then
        grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
    else
        echo "$target FAILED; its log:"
        tail -n 60 "$log"
        status=1
    fi
    rm -rf "$scratch"
done
exit $status
