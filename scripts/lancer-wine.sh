#!/usr/bin/env bash
# Runs a Windows program under Wine in Druvina's own prefix, kept with the
# mingw cache (${DRUVINA_CACHE_MINGW:-~/.cache/druvina-mingw}/wine) so the
# user's ~/.wine is never touched; the prefix is made (wineboot -i, about 20 s)
# the first time and reused after. Debian's wine64 has no /usr/bin/wine.
# Usage: scripts/lancer-wine.sh PROGRAM.exe [arguments…]
#        scripts/lancer-wine.sh --fin   (waits for the prefix's wineserver to end)
set -euo pipefail
cache="${DRUVINA_CACHE_MINGW:-${XDG_CACHE_HOME:-$HOME/.cache}/druvina-mingw}"
export WINEPREFIX="${DRUVINA_WINEPREFIX:-$cache/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# No prompt to install Mono or Gecko: nothing here needs .NET or a browser.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

if [ "${1:-}" = "--fin" ]; then
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -w
    exit 0
fi

if [ ! -e "$WINEPREFIX/.pret" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -e "$WINEPREFIX/.pret" ]; then
            echo "Making the Wine prefix $WINEPREFIX (once)" >&2
            "$wine" wineboot -i >/dev/null 2>&1
            "$wineserver" -w
            touch "$WINEPREFIX/.pret"
        fi
    ) 9>"$WINEPREFIX.verrou"
fi

exec "$wine" "$@"
