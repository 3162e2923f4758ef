#!/usr/bin/env bash
# Builds everything (Release) and runs all the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default
cmake --build --preset default -j "$(nproc)"
ctest --preset default
