#!/usr/bin/env bash
# The C and C++ files read in one style, the one .clang-format at the root
# describes: fails, naming each file clang-format would rewrite.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t fichiers < <(git ls-files '*.cpp' '*.h' '*.c')
else
    mapfile -t fichiers < <(find catalogue dsp reseau parametres autoreglage plugin editor tools bench tests \
                                 \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
fi

fautes=0
for f in "${fichiers[@]}"; do
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "$f: not in the house style (clang-format -i $f rewrites it)" >&2
        fautes=$((fautes + 1))
    fi
done
[ "$fautes" -eq 0 ] && echo "Style: the ${#fichiers[@]} C and C++ files are as .clang-format writes them."
exit $((fautes > 0))
