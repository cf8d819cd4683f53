#!/bin/sh
# Makes resources/fond.jpg, the editor's background: 1960 × 1248 (twice the
# 980 × 624 window), baseline JPEG. A dark studio wall: a vertical falloff that
# is darkest at the top and bottom (the header and status texts are light), a
# faint green-tinted light behind the controls, brushed grain and a vignette.
# Deterministic (fixed noise seeds). Needs Debian's imagemagick.
#   sh scripts/creer-fond.sh   (from the repository root)
set -eu
sortie=${1:-resources/fond.jpg}
l=1960
h=1248
convert -size ${l}x${h} gradient:'#0c0e12'-'#0c0e12' \
    \( -size ${l}x$((h / 2)) gradient:'#0b0c10'-'#1e2128' \) \
    \( -size ${l}x$((h / 2)) gradient:'#1e2128'-'#090a0d' \) \
    \( -clone 1,2 -append \) -delete 0-2 \
    \( -size 2600x1900 radial-gradient:'#1d3323'-black -gravity center -crop ${l}x${h}+0+0 +repage \
       -roll +0+60 \) -compose screen -composite \
    \( -size 2400x1400 radial-gradient:'#171b2b'-black -gravity northeast -crop ${l}x${h}+0+0 +repage \) \
       -compose screen -composite \
    \( -size ${l}x${h} xc:gray50 -seed 11 -attenuate 0.55 +noise Gaussian -colorspace gray \
       -motion-blur 0x36+8 -level 30%,70% \) -compose softlight -composite \
    \( -size ${l}x${h} xc:gray50 -seed 23 -attenuate 0.35 +noise Gaussian -colorspace gray -blur 0x0.5 \) \
       -compose overlay -define compose:args=18 -compose blend -composite \
    \( -size 3000x2000 radial-gradient:white-'#202020' -gravity center -crop ${l}x${h}+0+0 +repage \) \
       -compose multiply -composite \
    -colorspace sRGB -type TrueColor -interlace none -sampling-factor 2x2 -quality 90 \
    -define jpeg:dct-method=float -strip "jpeg:$sortie"
