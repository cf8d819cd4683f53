#!/usr/bin/env bash
# Configures and builds the release tree in build/ (one tree, reused between runs).
# Usage: scripts/configurer.sh [ninja targets…]
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

lanceur=()
if command -v ccache >/dev/null 2>&1; then
    lanceur=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$racine" # paths relative to the checkout: clones share the cache
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${lanceur[@]}" >/dev/null
cmake --build build -j"$(nproc)" ${1:+--target "$@"}
