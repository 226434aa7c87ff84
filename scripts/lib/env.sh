# Shared paths and Wine settings for the project's scripts; sourced, never run.
# The checkout is where this file lies, never what the caller's environment says.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="$ROOT/build"
DEPS_DIR="$BUILD_DIR/deps"
NGHTTP2_MINGW_PREFIX="$DEPS_DIR/nghttp2-mingw"
export WINEPREFIX="$BUILD_DIR/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
# Keep Wine from asking to install Mono or Gecko in a prefix that never needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
