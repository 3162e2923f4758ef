# shellcheck shell=bash
# The picture and container libraries of the tool (zlib, libpng,
# libjpeg-turbo, libexif, libzstd) built for WebAssembly from Debian's own source
# packages: build_web_libraries PREFIX fetches each with apt-get source
# (verified by apt against the archive's signed lists) into
# build-web/sources/, builds it with Emscripten's CMake wrapper and installs
# it under PREFIX. Each library is built once; a later run finds it there.
# Sourced by scripts/web.sh.
#
# The source is that of the installed binary package where the archive
# still has it, else the archive's current one of the same release: the
# picture decoders and compressors give the same bytes for both (the tests
# compare the page's files with the tool's).

# Debian source package, the binary package the tool links, and the CMake
# options that build the static library alone, without SIMD code of the
# build machine's processor.
WEB_LIBRARIES=(zlib libpng1.6 libjpeg-turbo libexif libzstd)
declare -A WEB_LIBRARY_BINARY=([zlib]=zlib1g [libpng1.6]=libpng16-16 [libjpeg-turbo]=libjpeg62-turbo [libexif]=libexif12 [libzstd]=libzstd1)
declare -A WEB_LIBRARY_OPTIONS=(
  [libpng1.6]="-DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF"
  [libjpeg-turbo]="-DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 -DENABLE_SHARED=OFF -DWITH_SIMD=0 -DWITH_TURBOJPEG=0 -DWITH_JAVA=0"
  [libexif]=""
  [libzstd]="-DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF"
)
# Where each keeps its CMakeLists.txt in the unpacked source.
declare -A WEB_LIBRARY_CMAKE_DIR=([libzstd]=build/cmake)

# apt-get source needs the archive's source lists: on a Debian machine that
# has none, one list of the release's main archive is added (as root).
ensure_source_lists() {
  if apt-cache showsrc zlib 2>/dev/null | grep -q '^Package: zlib'; then
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "web: apt has no source lists; as root, add a deb-src line for Debian's main archive and run apt-get update" >&2
    return 1
  fi
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "web: adding the source lists of Debian $codename (/etc/apt/sources.list.d/pvrtc-deb-src.sources)" >&2
  cat >/etc/apt/sources.list.d/pvrtc-deb-src.sources <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
}

# Unpacks source package $1 under $2 (once) and prints its folder.
fetch_source() {
  local package=$1 sources=$2 folder
  folder=$(find "$sources/$package" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  if [ -z "$folder" ]; then
    rm -rf "$sources/$package"
    mkdir -p "$sources/$package"
    local version
    version=$(dpkg-query -W -f='${source:Version}' "${WEB_LIBRARY_BINARY[$package]}" 2>/dev/null || true)
    # apt's downloader drops to its own user, which cannot write here.
    if ! (cd "$sources/$package" && apt-get source -qq -o APT::Sandbox::User=root --only-source "$package=$version") >/dev/null 2>&1; then
      rm -rf "${sources:?}/$package"/*
      (cd "$sources/$package" && apt-get source -qq -o APT::Sandbox::User=root --only-source "$package") >/dev/null
    fi
    folder=$(find "$sources/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  fi
  echo "$folder"
}

build_web_libraries() {
  local prefix=$1 build=build-web
  # stb_image_resize is a header alone (Debian's libstb-dev).
  mkdir -p "$prefix/include/stb"
  cp /usr/include/stb/stb_image_resize.h "$prefix/include/stb/"
  ensure_source_lists
  mkdir -p "$build/libraries"
  local package
  for package in "${WEB_LIBRARIES[@]}"; do
    if [ -f "$prefix/.built-$package" ]; then
      continue
    fi
    local source
    source=$(fetch_source "$package" "$PWD/$build/sources")
    echo "== $package for WebAssembly ($(basename "$source"))"
    if [ "$package" = zlib ]; then
      # Debian's zlib source lacks the Windows files its CMakeLists.txt
      # names: its own configure script, in a copy of the source.
      rm -rf "$build/libraries/zlib"
      cp -r "$source" "$build/libraries/zlib"
      (cd "$build/libraries/zlib" && emconfigure ./configure --static --prefix="$prefix" >../zlib.log 2>&1 &&
        emmake make -j "${WEB_JOBS:-6}" install >>../zlib.log 2>&1) || { tail -n 30 "$build/libraries/zlib.log" >&2; return 1; }
      touch "$prefix/.built-$package"
      continue
    fi
    local cmake_dir="$source/${WEB_LIBRARY_CMAKE_DIR[$package]:-}" extra=()
    if [ "$package" = libexif ]; then
      # No CMake build (nor a generated configure script) of its own: the project's.
      cmake_dir="$PWD/web/libraries/libexif"
      extra=(-DLIBEXIF_SOURCE="$source")
    fi
    # shellcheck disable=SC2086
    emcmake cmake -S "$cmake_dir" -B "$build/libraries/$package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
      -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -DZLIB_ROOT="$prefix" \
      ${WEB_LIBRARY_OPTIONS[$package]} "${extra[@]}" >"$build/libraries/$package.log" 2>&1 || { cat "$build/libraries/$package.log" >&2; return 1; }
    cmake --build "$build/libraries/$package" -j "${WEB_JOBS:-6}" >>"$build/libraries/$package.log" 2>&1 || { tail -n 30 "$build/libraries/$package.log" >&2; return 1; }
    cmake --install "$build/libraries/$package" >/dev/null
    touch "$prefix/.built-$package"
  done
}
