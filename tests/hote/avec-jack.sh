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
# The server is stopped within 5 s: one that still waits for a client it deadlocked with
# (see jalv-borne.sh) does not stop on SIGTERM, and is killed.
arreterJack()
{
    kill "$jack" 2>/dev/null # timeout passes the signal on to jackd
    for _ in $(seq 50); do
        kill -0 "$jack" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$jack" 2>/dev/null; then
        pkill -KILL -P "$jack"
        kill -KILL "$jack" 2>/dev/null
    fi
    wait "$jack" 2>/dev/null
}
trap arreterJack EXIT

export JACK_DEFAULT_SERVER="$nom"
# A client's socket is named after the client, not the server: clients of the same name
# on two servers starting at once (another run of this script) can take each other's,
# and the attempt fails. The check's client has a name of its own, and is tried again
# until the server answers, for 20 s at most.
demarre=
for _ in $(seq 80); do
    kill -0 "$jack" 2>/dev/null || break
    if [ "$(timeout -k 1 5 jack_wait -c -n "attente-$nom" 2>/dev/null)" = running ]; then
        demarre=1
        break
    fi
    sleep 0.25
done
if [ -z "$demarre" ]; then
    echo "the JACK server did not start" >&2
    exit 3
fi
timeout -k 2 120 "$@"
