# Starts and stops a virtual X server on a free display; sourced by the scripts.
xvfb_start() {
	local n=${QB_DISPLAY_NUMBER:-90}
	while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do
		n=$((n + 1))
	done
	Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
	XVFB_PID=$!
	export DISPLAY=":$n"
	for _ in $(seq 1 100); do
		[ -e "/tmp/.X11-unix/X${n}" ] && return 0
		sleep 0.05
	done
	echo "xvfb: the X server on $DISPLAY did not start" >&2
	return 1
}

xvfb_stop() {
	if [ -n "${XVFB_PID:-}" ]; then
		kill "$XVFB_PID" 2>/dev/null || true
		wait "$XVFB_PID" 2>/dev/null || true
	fi
}
