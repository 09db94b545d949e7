# Starts and stops a virtual X server on a free display; sourced by the scripts.
# Several test runs share /tmp/.X11-unix (other checkouts, fresh roots): two
# may pick the same free number at once, and then the later server exits while
# the earlier one's socket makes the display look ready. So the display counts
# as ours only when its lock file names our own server; otherwise the next
# number is tried.
xvfb_start() {
	local n=${QB_DISPLAY_NUMBER:-90}
	local attempt
	for attempt in $(seq 1 20); do
		while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do
			n=$((n + 1))
		done
		Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
		XVFB_PID=$!
		for _ in $(seq 1 100); do
			kill -0 "$XVFB_PID" 2>/dev/null || break
			if [ -e "/tmp/.X11-unix/X${n}" ] &&
				[ "$(tr -d ' \n' <"/tmp/.X${n}-lock" 2>/dev/null)" = "$XVFB_PID" ]; then
				export DISPLAY=":$n"
				return 0
			fi
			sleep 0.05
		done
		kill "$XVFB_PID" 2>/dev/null || true
		wait "$XVFB_PID" 2>/dev/null || true
		n=$((n + 1))
	done
	echo "xvfb: no virtual X server could be started" >&2
	return 1
}

xvfb_stop() {
	if [ -n "${XVFB_PID:-}" ]; then
		kill "$XVFB_PID" 2>/dev/null || true
		wait "$XVFB_PID" 2>/dev/null || true
	fi
}
