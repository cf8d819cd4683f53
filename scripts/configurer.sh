#!/usr/bin/env bash
# Configures and builds one tree (reused between runs): the release tree build/
# by default, or a sanitizer tree.
# Usage: scripts/configurer.sh [--sanitizer address|thread|fuzzer] [ninja targets…]
#   --sanitizer address  → build-asan/ (ASan + UBSan), thread → build-tsan/ (TSan),
#   fuzzer → build-fuzz/ (clang, libFuzzer targets with ASan + UBSan)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

arbre=build
options=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitizer" ]; then
    case "${2:-}" in
        address) arbre=build-asan ;;
        thread)  arbre=build-tsan ;;
        fuzzer)  arbre=build-fuzz ;;
        *) echo "usage: $0 [--sanitizer address|thread|fuzzer] [targets…]" >&2; exit 2 ;;
    esac
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRUVINA_SANITIZE="$2")
    [ "$2" = fuzzer ] && options+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    shift 2
fi

if command -v ccache >/dev/null 2>&1; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$racine" # paths relative to the checkout: clones share the cache
    export CCACHE_NOHASHDIR=1        # …also for the trees with debug information
fi

cmake -S . -B "$arbre" -G Ninja "${options[@]}" >/dev/null
cmake --build "$arbre" -j"$(nproc)" ${1:+--target "$@"}
