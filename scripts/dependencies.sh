# shellcheck shell=bash
# The Debian packages the project needs to build and test, and
# ensure_dependencies, which installs the missing ones. Sourced by
# scripts/demo.sh, scripts/test.sh and .ci/run; this is the only list.

DEPENDENCIES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libcli11-dev libpng-dev zlib1g-dev libisal-dev libstb-dev libjpeg62-turbo-dev libexif-dev
  python3-dev python3-numpy python3-pytest pybind11-dev
  emscripten nodejs npm libzstd-dev
  dpkg-dev chromium
)

# dpkg-dev unpacks the Debian source packages the web page's libraries are
# built from (scripts/web-libraries.sh); chromium runs the page's tests.

# Packages that count as installed when their command is there: NodeSource's
# nodejs brings its own npm and conflicts with Debian's npm package.
declare -A DEPENDENCY_COMMANDS=([npm]=npm)

# Installs, with apt-get, those of DEPENDENCIES that are not installed (through
# sudo when not root). Installs and prints nothing when all are. Returns 1,
# with a one-line message on standard error, when some are missing and neither
# root nor a password-free sudo is available. Without dpkg-query (not Debian)
# it says so and returns 0, leaving the build to report what is missing.
ensure_dependencies() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "dependencies: no dpkg-query (not Debian?); not checking for ${DEPENDENCIES[*]}" >&2
    return 0
  fi

  local missing=() package
  for package in "${DEPENDENCIES[@]}"; do
    if [ -n "${DEPENDENCY_COMMANDS[$package]:-}" ] && command -v "${DEPENDENCY_COMMANDS[$package]}" >/dev/null 2>&1; then
      continue
    fi
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi

  local sudo=()
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "dependencies: missing ${missing[*]} (not root, no password-free sudo); run as root: apt-get install --no-install-recommends ${missing[*]}" >&2
      return 1
    fi
  fi

  echo "dependencies: installing ${missing[*]}" >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null || return 1
}
