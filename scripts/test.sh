#!/usr/bin/env bash
# Installs any missing Debian packages (scripts/dependencies.sh), builds
# everything (Release) and runs all the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/dependencies.sh
source scripts/dependencies.sh
ensure_dependencies
cmake --preset default
cmake --build --preset default -j "$(nproc)"
ctest --preset default
