#!/usr/bin/env bash
# Checks that the code's folders include one another in one direction
# (scripts/verifier-couches.sh) and that the C and C++ files are in the house
# style (scripts/verifier-format.sh, .clang-format), builds everything and runs the whole test
# suite: the unit and link tests under AddressSanitizer +
# UndefinedBehaviorSanitizer and the link tests under ThreadSanitizer (each in a
# tree of its own), a short run of every fuzz target (libFuzzer, ASan + UBSan),
# then every test of the release build (unit, host-level, link, real-time,
# editor) with ctest, under a virtual X display for the editor; then the Linux
# release, built in a Debian 11 root, and its checks
# (scripts/tester-release-linux.sh); last, the Windows cross build and its tests
# under Wine (scripts/tester-windows.sh). DRUVINA_SANS_SANITISEURS=1 skips the
# sanitizer and fuzz runs, DRUVINA_SANS_RELEASE_LINUX=1 the Linux release part,
# DRUVINA_SANS_WINDOWS=1 the Windows part.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"

bash "$racine/scripts/installer-dependances.sh"
bash "$racine/scripts/verifier-couches.sh"
bash "$racine/scripts/verifier-format.sh"

if [ -z "${DRUVINA_SANS_SANITISEURS:-}" ]; then
    bash "$racine/scripts/asan.sh"
    bash "$racine/scripts/tsan.sh"
    bash "$racine/scripts/fuzz.sh"
fi

bash "$racine/scripts/configurer.sh"

(cd "$racine/build" && xvfb-run -a -s "-screen 0 2560x1600x24" ctest --output-on-failure "$@")

if [ -z "${DRUVINA_SANS_RELEASE_LINUX:-}" ]; then
    bash "$racine/scripts/tester-release-linux.sh"
fi

if [ -z "${DRUVINA_SANS_WINDOWS:-}" ]; then
    bash "$racine/scripts/tester-windows.sh"
fi
