#!/usr/bin/env bash
# Runs a command against a JACK server of its own: the dummy driver at 48 kHz, under
# a name no other run uses, started here and stopped when the command ends.
# JACK_DEFAULT_SERVER names it for the command. Every wait is bounded.
# Usage: avec-jack.sh command [arguments…]
set -u
nom="druvina-essai-$$"
export JACK_NO_AUDIO_RESERVATION=1
timeout -k 2 180 jackd -r -n "$nom" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack=$!
trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null' EXIT

export JACK_DEFAULT_SERVER="$nom"
if ! timeout -k 2 20 jack_wait -w -t 15 >/dev/null 2>&1; then
    echo "the JACK server did not start" >&2
    exit 3
fi
timeout -k 2 120 "$@"
