#!/usr/bin/env bash
# Builds everything and runs the whole test suite (unit, host-level, link,
# real-time, editor) with ctest, under a virtual X display for the editor.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"

bash "$racine/scripts/installer-dependances.sh"
bash "$racine/scripts/configurer.sh"

cd "$racine/build"
xvfb-run -a -s "-screen 0 2560x1600x24" ctest --output-on-failure "$@"
