#!/usr/bin/env bash
# Builds the WebAssembly module with Emscripten (build-wasm/wasm/; the npm
# package in build-wasm/wasm/wasm/package/) and the native programs its
# tests compare bytes with (build-wasm/native/: pvrtc_rawcodec, the tool), packs the package and installs
# it into a scratch project (build-wasm/npm/, when npm is there), and runs
# the tests under Node's test runner on it. Installs nothing but the
# missing Debian packages (scripts/dependencies.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/dependencies.sh
source scripts/dependencies.sh
ensure_dependencies

build=build-wasm
jobs=8

# shellcheck source=scripts/emscripten-env.sh
source scripts/emscripten-env.sh
use_emscripten "$build"

echo "== WebAssembly build"
emcmake cmake -S . -B "$build/wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPVRTC_BUILD_TESTS=OFF -DPVRTC_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build/wasm" -j "$jobs"
package="$build/wasm/wasm/package"

echo "== native programs to compare with"
cmake -S . -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPVRTC_BUILD_TESTS=OFF -DPVRTC_BUILD_BENCHMARKS=OFF -DPVRTC_BUILD_PYTHON=OFF >/dev/null
cmake --build "$build/native" -j "$jobs" --target pvrtc_rawcodec pvrtc_cli

# With npm (Debian's nodejs comes without it), the package is packed and
# installed into a scratch project, and the tests run on what it installed.
installed="$PWD/$package"
if command -v npm >/dev/null 2>&1; then
  echo "== npm package"
  rm -rf "$build/npm"
  mkdir -p "$build/npm/consumer"
  npm pack "./$package" --pack-destination "$build/npm" --silent >/dev/null
  echo '{ "name": "pvrtc-consumer", "private": true, "type": "module" }' >"$build/npm/consumer/package.json"
  (cd "$build/npm/consumer" && npm install --offline --no-audit --no-fund --no-save --silent ../*.tgz)
  installed="$PWD/$build/npm/consumer/node_modules/@ostrel/pvrtc"
  # The package's name resolves (through its exports) in a project that has it.
  (cd "$build/npm/consumer" && node --input-type=module -e "
import { dataSize } from '@ostrel/pvrtc';
if (dataSize('rgb', 8, 8) !== 32) throw new Error('the installed package does not work');")
else
  echo "== no npm: the tests run on $package as built, not packed"
fi

echo "== tests"
PVRTC_WASM_PACKAGE="$installed" PVRTC_RAWCODEC="$PWD/$build/native/c/pvrtc_rawcodec" \
  PVRTC_TOOL="$PWD/$build/native/tool/pvrtc" node --test wasm/tests/
