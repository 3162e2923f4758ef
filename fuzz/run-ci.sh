#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time, starting
# from a scratch copy of its seed corpus in fuzz/corpus/<name>/ (the committed
# corpus is never grown here). Any crash, leak, sanitizer report, failed check
# or timeout fails the script; the input that caused it is kept under
# build-fuzz/artifacts/ and printed as hex.
#
# The targets that read files (containers, PNG, JPEG, TGA) run with a memory
# limit of READER_RSS_MB: a file of at most 33000 bytes (-max_len) that made
# a reader allocate what its header declares, beyond what the file holds,
# would pass it (libFuzzer's -malloc_limit_mb is the same, so one such
# allocation fails the run at once). The codec targets, whose inputs are
# pictures and textures themselves, keep CODEC_RSS_MB.
#
#   FUZZ_SECONDS=600 bash fuzz/run-ci.sh     # longer runs
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
READER_RSS_MB=512
CODEC_RSS_MB=2560

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DPVRTC_BUILD_FUZZERS=ON -DPVRTC_BUILD_TESTS=OFF -DPVRTC_BUILD_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

names=()
for dir in fuzz/corpus/*/; do
  names+=("$(basename "$dir")")
done
targets=()
for name in "${names[@]}"; do targets+=("fuzz-$name"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/artifacts"
mkdir -p "$artifacts"

status=0
for name in "${names[@]}"; do
  echo "-- fuzz-$name for ${seconds}s"
  cp -r "fuzz/corpus/$name" "$work/$name"
  log="$work/$name.log"
  case "$name" in
    container|png|jpeg|tga) rss=$READER_RSS_MB ;;
    *) rss=$CODEC_RSS_MB ;;
  esac
  if ! "$build/fuzz/fuzz-$name" "$work/$name" \
      -max_total_time="$seconds" -max_len=33000 -timeout=30 -rss_limit_mb="$rss" -close_fd_mask=1 \
      -artifact_prefix="$artifacts/$name-" -print_final_stats=1 >"$log" 2>&1; then
    status=1
    echo "FAILED: fuzz-$name"
    tail -n 60 "$log"
    for crash in "$artifacts/$name"-*; do
      [ -f "$crash" ] || continue
      echo "input $crash:"
      od -A d -t x1 "$crash" | head -n 20
    done
  else
    grep -E "^(Done|stat::number_of_executed_units)" "$log" || true
  fi
done
exit $status
