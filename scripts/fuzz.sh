#!/usr/bin/env bash
# Builds the libFuzzer targets (build-fuzz/, clang with ASan + UBSan) and runs each
# from its seed corpus in tests/fuzz/corpus/. A crash, a leak, a time-out or an
# out-of-memory fails the run; the input that caused it is left in build-fuzz/trouvailles/.
# Usage: scripts/fuzz.sh [seconds per target] [target…]
#   default: the test command's short run, a fixed number of runs from a fixed
#   seed (about 10 s each, the same inputs on every machine), stopped after
#   courteMaxS seconds whatever it meets on the way, so the test command's length
#   never depends on where the fuzzer wanders; with a number of seconds, a run of
#   that length from a fresh seed, e.g. 900 for a long run.
# A target's dictionary, tests/fuzz/<target>.dict (tags, attribute names, entities,
# Turtle words, chunk names), is given to the fuzzer when there is one.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cd "$racine"

duree="${1:-}"
shift || true
cibles=("$@")
if [ ${#cibles[@]} -eq 0 ]; then
    cibles=(fuzz_etat_druvina fuzz_trames_lien fuzz_fichiers_hote fuzz_etat_vst3 fuzz_etat_lv2 fuzz_preparation
            fuzz_console_meneur fuzz_conversions_vst3)
fi

bash "$racine/scripts/configurer.sh" --sanitizer fuzzer "${cibles[@]}"

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$racine/tests/support/lsan.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
trouvailles="$racine/build-fuzz/trouvailles"
mkdir -p "$trouvailles"

# Runs of the short run, about 10 s each here, and its bound in time.
courteMaxS=30
declare -A essais=([fuzz_etat_druvina]=60000 [fuzz_trames_lien]=90000 [fuzz_fichiers_hote]=120000 [fuzz_etat_vst3]=3000
                  [fuzz_etat_lv2]=2000 [fuzz_preparation]=3000 [fuzz_console_meneur]=200000 [fuzz_conversions_vst3]=100000)

for cible in "${cibles[@]}"; do
    if [ -n "$duree" ]; then
        borne=(-max_total_time="$duree")
    else
        borne=(-runs="${essais[$cible]}" -seed=1 -max_total_time="$courteMaxS")
    fi
    dictionnaire="$racine/tests/fuzz/$cible.dict"
    [ -f "$dictionnaire" ] && borne+=(-dict="$dictionnaire")
    # New inputs go to a scratch corpus; the committed seeds are only read.
    travail="$(mktemp -d)"
    journal="$racine/build-fuzz/$cible.log"
    code=0
    "$racine/build-fuzz/tests/fuzz/$cible" "${borne[@]}" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=512 -max_len=65536 -print_final_stats=1 -artifact_prefix="$trouvailles/$cible-" \
        "$travail" "$racine/tests/fuzz/corpus/$cible" >"$journal" 2>&1 || code=$?
    rm -rf "$travail"
    if [ "$code" -ne 0 ]; then
        tail -n 60 "$journal" >&2
        echo "$cible: finding (exit $code), input in $trouvailles, log in $journal" >&2
        exit 1
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$journal")
    couverture=$(grep -o 'cov: [0-9]*' "$journal" | tail -n 1)
    memoire=$(sed -n 's/^stat::peak_rss_mb: *//p' "$journal")
    echo "$cible: ${executions} runs, ${couverture}, peak ${memoire} MB, no finding"
done
