#!/usr/bin/env bash
# Builds the unit and link tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in their own tree (build-asan/) and runs them under a virtual X display.
# Usage: scripts/asan.sh [gtest arguments]
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

bash "$racine/scripts/configurer.sh" --sanitizer address druvina_tests druvina_tests_lien

export ASAN_OPTIONS="abort_on_error=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$racine/tests/support/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
xvfb-run -a -s "-screen 0 2560x1600x24" build-asan/tests/druvina_tests "$@"
build-asan/tests/druvina_tests_lien "$@"
