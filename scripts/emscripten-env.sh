# shellcheck shell=bash
# Sets up Debian's Emscripten for a build folder: use_emscripten BUILD.
# Sourced by scripts/wasm.sh and scripts/web.sh.
use_emscripten() {
  local build=$1
  # Debian's Emscripten ships its system libraries prebuilt in a frozen cache
  # that only root may lock. A cache of our own in the build folder, writable
  # by whoever builds, takes the libraries from there.
  mkdir -p "$build/em-cache"
  export EM_CACHE="$PWD/$build/em-cache"
  local system_cache
  system_cache=$(env -u EM_CACHE em-config CACHE)
  if [ ! -e "$EM_CACHE/sysroot" ] && [ -d "$system_cache/sysroot" ] && [ "$system_cache" != "$EM_CACHE" ]; then
    ln -s "$system_cache/sysroot" "$EM_CACHE/sysroot"
    cp "$system_cache"/*.stamp "$EM_CACHE"/ 2>/dev/null || true
  fi
  # Emscripten's tools run on Debian's Python and find Debian's acorn (a
  # node that is not Debian's does not look in /usr/share/nodejs).
  export EMSDK_PYTHON="${EMSDK_PYTHON:-/usr/bin/python3}"
  export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
}
