#!/usr/bin/env bash
# Builds the web page and serves it, or runs its tests in a browser.
#
#   bash scripts/web.sh            # builds, then serves the page on http://127.0.0.1:8080/ (PVRTC_WEB_PORT)
#   bash scripts/web.sh --build    # builds only
#   bash scripts/web.sh --test     # builds, then runs the browser tests (headless chromium)
#
# The page (build-web/wasm/web/site/) is the files of web/site/ with the
# WebAssembly module of the codec and the tool's own readers, writers and
# figures: the tool's libraries are built for WebAssembly from Debian's
# source packages first (scripts/web-libraries.sh, once, in
# build-web/libraries/). The sample pictures are drawn by make-samples
# and the tests compare with the native tool, both built in
# build-web/native/. The tests' npm packages (web/tests/package-lock.json)
# are installed in build-web/browser/. Installs nothing but the missing
# Debian packages (scripts/dependencies.sh) and, on a machine whose apt has
# no source lists, the Debian archive's.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-serve}
case "$mode" in
  serve | --build | --test) ;;
  *) echo "usage: bash scripts/web.sh [--build | --test]" >&2; exit 2 ;;
esac
# shellcheck source=scripts/dependencies.sh
source scripts/dependencies.sh
ensure_dependencies
# shellcheck source=scripts/emscripten-env.sh
source scripts/emscripten-env.sh
# shellcheck source=scripts/web-libraries.sh
source scripts/web-libraries.sh

build=build-web
export WEB_JOBS=${WEB_JOBS:-6}
use_emscripten "$build"

build_web_libraries "$PWD/$build/prefix"

echo "== the page's WebAssembly module"
emcmake cmake -S . -B "$build/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPVRTC_BUILD_TESTS=OFF -DPVRTC_BUILD_BENCHMARKS=OFF -DPVRTC_WEB_LIBRARIES="$PWD/$build/prefix" >/dev/null
cmake --build "$build/wasm" -j "$WEB_JOBS" --target pvrtc_web
site="$build/wasm/web/site"

echo "== native tool and sample pictures"
cmake -S . -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPVRTC_BUILD_TESTS=OFF -DPVRTC_BUILD_BENCHMARKS=OFF -DPVRTC_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build/native" -j "$WEB_JOBS" --target pvrtc_cli make-samples
mkdir -p "$site/samples"
"$build/native/samples/make-samples" "$site/samples" >/dev/null

case "$mode" in
  --build)
    echo "== built: $site (bash scripts/web.sh serves it)"
    ;;
  serve)
    exec node web/serve.mjs "$site" "${PVRTC_WEB_PORT:-8080}"
    ;;
  --test)
    echo "== browser tests"
    browser="$build/browser"
    mkdir -p "$browser"
    cp web/tests/package.json web/tests/package-lock.json web/tests/*.test.mjs web/serve.mjs "$browser/"
    if [ ! -d "$browser/node_modules/playwright-core" ] || ! cmp -s web/tests/package-lock.json "$browser/node_modules/.package-lock.json.copy"; then
      (cd "$browser" && npm ci --no-audit --no-fund --silent)
      cp web/tests/package-lock.json "$browser/node_modules/.package-lock.json.copy"
    fi
    PVRTC_WEB_SITE="$PWD/$site" PVRTC_TOOL="$PWD/$build/native/tool/pvrtc" \
      PVRTC_WEB_OUT="$PWD/$build/browser/out" PVRTC_FIXTURES="${PVRTC_FIXTURES:-$PWD/../shared/fixtures}" \
      node --test "$browser"/*.test.mjs
    ;;
esac
