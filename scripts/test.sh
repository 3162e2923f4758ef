#!/usr/bin/env bash
# Installs any missing Debian packages (scripts/dependencies.sh), builds
# everything (Release) and runs all the tests: the CTest suite, then the
# WebAssembly package's tests (scripts/wasm.sh) and the web page's tests in
# headless Chromium (scripts/web.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/dependencies.sh
source scripts/dependencies.sh
ensure_dependencies
cmake --preset default
cmake --build --preset default -j "$(nproc)"
ctest --preset default

echo "== WebAssembly build and tests"
bash scripts/wasm.sh

echo "== web page build and browser tests"
bash scripts/web.sh --test
