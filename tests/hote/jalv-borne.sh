#!/usr/bin/env bash
# Runs jalv's console (the arguments are jalv's) on this script's standard input, and
# gives it a bounded time to exit once it has read all of it and printed "Exiting...".
#
# jalv 1.6.6 can deadlock in its exit on a loaded machine: its JACK process callback asks
# the server to recompute latencies (a request it waits for) in the cycle where the
# plug-in's latency port changes, the first ones after activation, while its main thread
# deactivates the client and the server, handling that, waits for the cycle to end. No
# thread of the plug-in takes part (its cleanup has not begun then). What jalv printed
# before is all a test reads, so past the delay jalv is terminated and the run counts as
# a clean exit, with a line saying so; its output is line-buffered so that nothing it
# printed is lost then.
# Usage: jalv-borne.sh [jalv arguments…]
set -u
delai=10
sortie="$(mktemp)" || exit 3
trap 'rm -f "$sortie"' EXIT

# A command started in the background reads /dev/null unless told otherwise. The JACK
# client's name is the run's own (see avec-jack.sh).
stdbuf -oL -eL jalv -n "druvina-$$" "$@" <&0 >"$sortie" 2>&1 &
jalv=$!
trap 'kill -KILL "$jalv" 2>/dev/null; exit 143' TERM INT
fin=
while kill -0 "$jalv" 2>/dev/null; do
    if [ -z "$fin" ] && grep -qF "Exiting..." "$sortie"; then
        fin=$((SECONDS + delai))
    elif [ -n "$fin" ] && [ "$SECONDS" -ge "$fin" ]; then
        kill -KILL "$jalv" 2>/dev/null
        wait "$jalv" 2>/dev/null
        cat "$sortie"
        echo "jalv did not exit within ${delai} s of reading all its input: terminated"
        exit 0
    fi
    sleep 0.2
done
wait "$jalv"
code=$?
cat "$sortie"
exit "$code"
