# Shared by the build, test and package scripts: set-up, then configure with ccache.
# Usage: source scripts/common.sh; moray_configure BUILD_DIR [cmake args...]

MORAY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

moray_configure() {
  local build_dir="$1"; shift
  local dirs clap_dir juce_dir
  dirs="$(bash "$MORAY_ROOT/scripts/setup.sh" | tail -n2)"
  clap_dir="$(head -n1 <<<"$dirs")"
  juce_dir="$(tail -n1 <<<"$dirs")"

  # Cache compiler output across clones and build folders. The sloppiness
  # lets ccache serve files that use the test programs' precompiled headers.
  export CCACHE_BASEDIR="$MORAY_ROOT"
  export CCACHE_NOHASHDIR=true
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"

  cmake -S "$MORAY_ROOT" -B "$build_dir" -G Ninja \
    -DMORAY_JUCE_DIR="$juce_dir" \
    -DMORAY_CLAP_DIR="$clap_dir" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    "$@" >/dev/null
}

# The release build: what the demo installs and the package ships. No tests;
# the hardening flags of Debian's own packages (dpkg-buildflags with
# hardening=+all), spelled out so the compiler cache sees the same flags in
# every clone.
moray_configure_release() {
  local dir="$1"; shift
  local harden="-fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
  local link="-Wl,-z,relro -Wl,-z,now"
  moray_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DMORAY_BUILD_TESTS=OFF -DMORAY_BUILD_TOOLS=ON \
    "-DCMAKE_C_FLAGS=$harden" "-DCMAKE_CXX_FLAGS=$harden" \
    "-DCMAKE_EXE_LINKER_FLAGS=$link" "-DCMAKE_SHARED_LINKER_FLAGS=$link" "-DCMAKE_MODULE_LINKER_FLAGS=$link" "$@"
}

moray_jobs() {
  echo "${MORAY_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
