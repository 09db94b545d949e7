#!/usr/bin/env bash
# The frame rate a player sees at the first team's spawn on the reference map
# (quarry.vxl), looking the way he spawns (towards the other base), once
# with no bots and once with 31: the client joins its own local
# server, takes the first team with the rifle, and the FPS line (show_fps) is
# photographed a few times after the spawn. Both cases run one after the
# other in the same run, so their figures compare; open the pictures to read
# them (the number under the ping, left of the middle), or the strip of the
# six FPS lines the script cuts out of them at the end.
#
#   bench/spawn_fps.sh BUILD_DIR [OUT_DIR]     (a Release build is the one to measure)
#
# Needs Xvfb, xdotool and Mesa's software renderer; runs itself inside a
# network namespace holding nothing but loopback, and every process it starts
# ends by itself (the server after --max-seconds, the client when killed).
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [OUT_DIR]}" && pwd)
out=$(mkdir -p "${2:-$build/spawn-fps}" && cd "${2:-$build/spawn-fps}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -z "${QB_SPAWN_FPS_INNER:-}" ]; then
    source "$here/scripts/xvfb.sh"
    xvfb_start
    trap xvfb_stop EXIT
    QB_SPAWN_FPS_INNER=1 LIBGL_ALWAYS_SOFTWARE=1 unshare -rn sh -c \
        'ip link set lo up && exec bash "$0" "$1" "$2"' "$0" "$build" "$out"
    exit
fi

shot=$build/tests/e2e/qb_xshot
run=$build/run
port=32911
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for bots in 0 31; do
    dir=$(mktemp -d)
    for f in fonts kv6 maps png wav quarrybound quarrybound-server; do
        ln -s "$run/$f" "$dir/$f"
    done
    sed -e 's/^show_fps *=.*/show_fps = 1/' -e 's/^show_news *=.*/show_news = 0/' "$run/config.ini" >"$dir/config.ini"
    cd "$dir"
    ./quarrybound-server --bind 127.0.0.1 --port "$port" --map maps/quarry.vxl --bots "$bots" \
        --lan-ports none --max-seconds 60 >server.log 2>&1 &
    server=$!
    sleep 1
    ./quarrybound "-ulo://127.0.0.1:$port" >client.log 2>&1 &
    client=$!
    window=""
    for _ in $(seq 1 200); do
        window=$(xdotool search --onlyvisible --pid "$client" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    if [ -z "$window" ]; then
        echo "bots $bots: the client showed no window in 40 s; its output:" >&2
        tail -5 client.log >&2
        kill "$client" "$server" 2>/dev/null || true
        exit 1
    fi
    sleep 4
    for key in 1 1; do
        xdotool windowfocus --sync "$window" 2>/dev/null || true
        xdotool key --clearmodifiers "$key"
        sleep 1
    done
    sleep 6 # the spawn, the chunks meshed, the frame counter settled
    for i in 1 2 3; do
        "$shot" "$window" "$out/bots$bots-$i.png"
        sleep 2
    done
    echo "bots $bots: $out/bots$bots-1.png .. -3.png ($(grep -c 'joined' server.log || true) join lines in the server log)"
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    cd /
    rm -rf "$dir"
    port=$((port + 1))
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The ping and FPS lines of the six pictures side by side, enlarged four times.
if command -v python3 >/dev/null; then
    python3 "$here/bench/fps_strip.py" "$out/fps-strip.png" 4 398 36 24 4 \
        "$out"/bots0-{1,2,3}.png "$out"/bots31-{1,2,3}.png &&
        echo "the FPS lines, no bots then 31 bots: $out/fps-strip.png"
fi
