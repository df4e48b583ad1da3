#!/bin/sh
# Refreshes the README's pictures: starts the program under Xvfb with some loopback
# traffic flowing, and photographs the traffic page and the About page.
# Needs the program built (scripts/start.sh) plus bash, xdotool and imagemagick.
set -eu
cd "$(dirname "$0")/.."
BIN=${1:-build/src/window/quenmara}
OUT=docs

xvfb-run -a -s "-screen 0 800x600x24" sh -c "
    '$BIN' &
    app=\$!
    bash -c 'while :; do printf \"%1400s\" x > /dev/udp/127.0.0.1/9; sleep 0.05; done' &
    pinger=\$!
    sleep 6
    win=\$(xdotool search --sync --name '^Quenmara\$' | head -n 1)
    import -window \"\$win\" '$OUT/traffic-page.png'
    xdotool mousemove --window \"\$win\" 95 17 click 1
    sleep 1
    import -window \"\$win\" '$OUT/about-page.png'
    kill \$pinger \$app
"
echo "wrote $OUT/traffic-page.png and $OUT/about-page.png"
