#!/usr/bin/env bash
# A long match with nothing lost: the local server with 32 fighting bots and
# two real clients (in a virtual X server, software OpenGL) for a while, then
# the checks: no process crashed, no ERROR line while the match ran, resident
# memory of each process at most 5 % above its value after the first minute (a
# third of the run for short runs), and the server's and both clients' maps
# identical byte for byte (the server exports its map when it stops; each
# client exports its own with the map-export key once the match is over).
#   scripts/soak.sh [seconds] [build folder]     default 600 s and build/
# Everything runs in a network namespace with nothing but loopback (when the
# system allows one) and ends by itself; the figures are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-600}
build=$(cd "${2:-$root/build}" && pwd)
run=$build/run

if [ -z "${QB_SOAK_INSIDE:-}" ] && unshare -rn sh -c 'ip link set lo up' 2>/dev/null; then
	exec env QB_SOAK_INSIDE=1 unshare -rn sh -c 'ip link set lo up && exec "$@"' sh bash "$0" "$seconds" "$build"
fi

for tool in xdotool; do
	command -v "$tool" >/dev/null || { echo "soak: $tool is missing"; exit 2; }
done
[ -x "$run/quarrybound" ] && [ -x "$run/quarrybound-server" ] || { echo "soak: build $build first"; exit 2; }

work=$(mktemp -d /tmp/qb_soak_XXXXXX)
pids=()
cleanup() {
	for pid in "${pids[@]}"; do
		kill "$pid" 2>/dev/null || true
	done
	for pid in "${pids[@]}"; do
		wait "$pid" 2>/dev/null || true
	done
	for pid in "${xservers[@]}"; do
		kill "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
	done
	if [ "${QB_SOAK_KEEP:-0}" != 1 ]; then
		rm -rf "$work"
	else
		echo "soak: files kept in $work"
	fi
}
xservers=()
trap cleanup EXIT
# Each client has a virtual X server of its own: a client that holds the
# pointer in the game would otherwise take the other one's keys.
# shellcheck source=scripts/xvfb.sh
source "$root/scripts/xvfb.sh"
export LIBGL_ALWAYS_SOFTWARE=1
# Races inside the software OpenGL driver's own threads are not ours.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1} suppressions=$root/scripts/tsan.supp"

fail() {
	echo "soak: FAILED: $*"
	exit 1
}
rss_kib() {
	awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0
}
wait_for() { # file text seconds
	local end=$((SECONDS + $3))
	while [ $SECONDS -lt $end ]; do
		grep -aqF -- "$2" "$1" 2>/dev/null && return 0
		sleep 0.2
	done
	return 1
}

port=$((20000 + RANDOM % 40000))
"$run/quarrybound-server" --port "$port" --lan-ports none --map "$run/maps/quarry.vxl" --bots 32 \
	--max-players 40 --export-map "$work/server.vxl" --max-seconds $((seconds + 300)) 2>"$work/server.log" &
server=$!
pids+=("$server")
wait_for "$work/server.log" "listening on" 30 || fail "the server did not start: $(tail -5 "$work/server.log")"

clients=()
windows=()
declare -A joined
declare -A displays
for c in 1 2; do
	dir=$work/client$c
	mkdir -p "$dir"
	for sub in fonts kv6 png wav; do
		ln -s "$run/$sub" "$dir/$sub"
	done
	cp "$run/config.ini" "$dir/config.ini"
	# OpenAL Soft's wave writer stands in for a sound card; what it plays is
	# thrown away.
	printf '[general]\ndrivers = wave\n[wave]\nfile = /dev/null\n' >"$dir/alsoft.conf"
	QB_DISPLAY_NUMBER=$((110 + 10 * c)) xvfb_start
	xservers+=("$XVFB_PID")
	displays[$c]=$DISPLAY
	(cd "$dir" && ALSOFT_CONF=$dir/alsoft.conf exec "$run/quarrybound" "-ulo://127.0.0.1:$port" >"$dir/console.txt" 2>&1) &
	clients+=($!)
	pids+=($!)
	wait_for "$dir/console.txt" "successful" 60 || fail "client $c did not connect: $(tail -5 "$dir/console.txt")"
	window=""
	for _ in $(seq 1 300); do
		window=$(xdotool search --onlyvisible --pid "${clients[-1]}" --name '^Quarrybound.*$' 2>/dev/null | head -n 1 || true)
		[ -n "$window" ] && break
		sleep 0.1
	done
	[ -n "$window" ] || fail "no window of client $c"
	windows+=("$window")
	# Team c, then the rifle: each client plays on its own side when the team
	# menu takes the keys; a client that stays a spectator still gets every
	# edit, which is what the map check needs.
	joined[$c]=no
	for _ in $(seq 1 10); do
		xdotool windowfocus --sync "$window" 2>/dev/null || true
		xdotool key --clearmodifiers "$c"
		sleep 0.4
		xdotool key --clearmodifiers 1
		if wait_for "$dir/console.txt" "joining the" 3; then
			joined[$c]=yes
			break
		fi
	done
done
echo "soak: server and two clients up on port $port (joined a team: ${joined[1]}, ${joined[2]}), $seconds s from now"

baseline_at=$((seconds / 3 < 60 ? seconds / 3 : 60))
start=$SECONDS
sleep "$baseline_at"
declare -A base
for pid in "$server" "${clients[@]}"; do
	base[$pid]=$(rss_kib "$pid")
done
while [ $((SECONDS - start)) -lt "$seconds" ]; do
	sleep 5
	for pid in "$server" "${clients[@]}"; do
		kill -0 "$pid" 2>/dev/null || fail "process $pid ended during the match"
	done
done
declare -A last
for pid in "$server" "${clients[@]}"; do
	last[$pid]=$(rss_kib "$pid")
done
# What the logs said while the match ran (the shutdown itself is reported as
# an error by the clients: "server disconnected").
errors=$(grep -a -c " ERROR \|ThreadSanitizer" "$work/server.log" || true)
for c in 1 2; do
	cat "$work/client$c"/logs/*.log >"$work/client$c/match.log" 2>/dev/null || true
	errors=$((errors + $(grep -a -c "ERROR" "$work/client$c/match.log" || true)))
	errors=$((errors + $(grep -a -c "ThreadSanitizer" "$work/client$c/console.txt" || true)))
done

# The end: the bots hold still and the last grenades burst; then both
# clients export their maps while connected, and the server exports its own
# as it stops.
kill -USR1 "$server"
wait_for "$work/server.log" "the bots hold still" 10 || fail "the server did not stop its bots"
sleep 8
for c in 1 2; do
	dir=$work/client$c
	export DISPLAY=${displays[$c]}
	xdotool windowfocus --sync "${windows[$((c - 1))]}" 2>/dev/null || true
	# A screenshot too, so that its writer thread runs (under ThreadSanitizer
	# builds as well).
	xdotool key --clearmodifiers F5
	sleep 0.5
	xdotool key --clearmodifiers F9
	wait_for "$dir/console.txt" "Saved map as vxl/" 60 || fail "client $c did not export its map: $(tail -3 "$dir/console.txt")"
done
kill -TERM "$server"
wait "$server" || fail "the server ended with status $?"
pids=("${clients[@]}")
[ -s "$work/server.vxl" ] || fail "the server exported no map"

if cmp -s "$run/maps/quarry.vxl" "$work/server.vxl"; then
	changed="unchanged"
else
	changed="changed by the match"
fi
status=0
printf 'soak: %d s, nproc %s\n' "$seconds" "$(nproc)"
for pid in "$server" "${clients[@]}"; do
	b=${base[$pid]}
	l=${last[$pid]}
	change=$(awk -v b="$b" -v l="$l" 'BEGIN { printf "%.1f", (l - b) * 100 / (b > 0 ? b : 1) }')
	name=$([ "$pid" = "$server" ] && echo server || echo client)
	printf 'soak: %-6s resident %7d KiB after %d s, %7d KiB at the end (%+.1f %%)\n' "$name" "$b" "$baseline_at" "$l" "$change"
	# Growth is what a leak looks like; a process that gives memory back
	# (buffers of the first minute released) is reported but passes.
	if awk -v c="$change" 'BEGIN { exit !(c > 5) }'; then
		echo "soak: FAILED: $name memory grew by more than 5 %"
		status=1
	fi
done
if [ "$errors" != 0 ]; then
	echo "soak: FAILED: $errors ERROR lines during the match:"
	grep -a -h -A12 "ERROR\|ThreadSanitizer" "$work/server.log" "$work"/client*/match.log "$work"/client*/console.txt | head -40
	status=1
fi
for c in 1 2; do
	map=$(ls "$work/client$c"/vxl/*.vxl | head -n 1)
	if cmp -s "$work/server.vxl" "$map"; then
		echo "soak: client $c's map is the server's, byte for byte ($(stat -c %s "$map") bytes)"
	else
		echo "soak: FAILED: client $c's map differs from the server's ($(cmp "$work/server.vxl" "$map" | head -1))"
		status=1
	fi
done
echo "soak: $(grep -a -c "killed by" "$work/server.log" || true) kills, $(grep -a -c "joined as" "$work/server.log" || true) joins, the map $changed"
[ "$status" = 0 ] && echo "soak: passed"
exit $status
