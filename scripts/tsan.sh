#!/usr/bin/env bash
# Builds the link tests with ThreadSanitizer in their own tree (build-tsan/) and
# runs them. Any data race reported fails the run.
# Usage: scripts/tsan.sh [gtest filter]
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

bash "$racine/scripts/configurer.sh" --sanitizer thread druvina_tests_lien

# TSan needs a fixed memory layout; newer kernels randomise too many bits for it.
lancer=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
    lancer=(setarch "$(uname -m)" -R)
fi

TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    "${lancer[@]}" ./build-tsan/tests/druvina_tests_lien ${1:+--gtest_filter="$1"}
