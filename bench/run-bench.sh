#!/usr/bin/env bash
# Runs the benchmarks against a build folder: ./bench/run-bench.sh BUILD_DIR
# KADRIX_BENCH_ENTRIES sets the size of the cataloguing benchmark's tree.
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
entries="${KADRIX_BENCH_ENTRIES:-1000000}"
runs="${KADRIX_BENCH_RUNS:-3}"

"$build/bench/kadrix-catalog-bench" --entries "$entries" --runs "$runs"
