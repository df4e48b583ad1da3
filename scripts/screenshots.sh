#!/bin/sh
# Refreshes the README's pictures: starts the program under Xvfb with loopback traffic
# flowing in bursts for a minute, and photographs the traffic page, the curves page and the
# About page; then draws the curves page after an hour of scripted traffic.
# Needs the program and the tests built (default folder build-test, as scripts/test.sh builds
# them), plus bash, xdotool and imagemagick.
set -eu
cd "$(dirname "$0")/.."
BUILD=${1:-build-test}
BIN=$BUILD/src/window/quenmara
OUT=docs

xvfb-run -a -s "-screen 0 800x600x24" sh -c "
    '$BIN' &
    app=\$!
    # Bursts of one to four 1,400-byte datagrams every 50 ms, changing every second.
    bash -c 'i=0; while :; do i=\$((i+1)); n=\$(( (i/20)%4 + 1 )); for k in \$(seq \$n); do
        printf \"%1400s\" x > /dev/udp/127.0.0.1/9; done; sleep 0.05; done' &
    pinger=\$!
    win=\$(xdotool search --sync --name '^Quenmara\$' | head -n 1)
    sleep 6
    import -window \"\$win\" '$OUT/traffic-page.png'
    xdotool mousemove --window \"\$win\" 100 17 click 1
    sleep 56
    import -window \"\$win\" '$OUT/history-page.png'
    xdotool mousemove --window \"\$win\" 150 17 click 1
    sleep 1
    import -window \"\$win\" '$OUT/about-page.png'
    kill \$pinger \$app
"
QT_QPA_PLATFORM=offscreen "$BUILD/tests/window/history_picture" "$OUT/history-hour.png"
echo "wrote $OUT/traffic-page.png, history-page.png, about-page.png and history-hour.png"
