#!/usr/bin/env bash
# A coverage-guided fuzz campaign with clang's libFuzzer (ASan + UBSan).
#   scripts/fuzz.sh [target|all] [seconds]      e.g. scripts/fuzz.sh fuzz_vxl 600
# Builds the fuzz preset into build-fuzz/ when needed, then runs each target
# for at most `seconds` (default 60) on its seeds from tests/fuzz/corpus/ plus
# the inputs earlier campaigns found (build-fuzz/campaign/<target>/, never in
# git). Several targets run side by side, at most QB_FUZZ_JOBS (default 4) at
# once, each on one core. For every target it prints the executions, the
# executions per second, the coverage (edges and features) and any crash; a
# crashing input is kept in build-fuzz/crashes/<target>/ and the script ends
# with status 1.
# QB_FUZZ_RUNS=N stops a target after N executions (default: time only).
# QB_FUZZ_MERGE=1 afterwards copies the campaign inputs that add coverage into
# the target's seed folder in the repository (a minimising merge).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
target=${1:-all}
seconds=${2:-60}
jobs=${QB_FUZZ_JOBS:-4}
runs=${QB_FUZZ_RUNS:--1}

if [ ! -f "$build/CMakeCache.txt" ]; then
	generator=()
	command -v ninja >/dev/null && generator=(-G Ninja)
	cmake --preset fuzz "${generator[@]}" >/dev/null
fi
if [ "$target" = all ]; then
	targets=$(cd "$build/tests/fuzz" 2>/dev/null && ls ./*.campaign 2>/dev/null | sed 's|^\./||; s|\.campaign$||' || true)
	if [ -z "$targets" ]; then
		cmake "$build" >/dev/null
		targets=$(cd "$build/tests/fuzz" && ls ./*.campaign | sed 's|^\./||; s|\.campaign$||')
	fi
else
	targets=$target
fi
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target $targets

run_one() {
	local name=$1
	local info=$build/tests/fuzz/$name.campaign
	[ -f "$info" ] || { echo "fuzz.sh: no fuzz target $name"; return 2; }
	local seeds max_len
	seeds=$(sed -n 's/^corpus=//p' "$info")
	max_len=$(sed -n 's/^max_len=//p' "$info")
	local work=$build/campaign/$name crashes=$build/crashes/$name log=$build/campaign/$name.log
	mkdir -p "$work" "$crashes"
	local status=0
	"$build/tests/fuzz/$name" -max_total_time="$seconds" -runs="$runs" -max_len="$max_len" \
		-print_final_stats=1 -artifact_prefix="$crashes/" -close_fd_mask=1 "$work" $seeds >"$log" 2>&1 || status=$?
	local execs speed cov ft
	# A run that crashed early prints no statistics: the figures stay "?".
	execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
	speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1 || true)
	cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
	ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1 | cut -d' ' -f2 || true)
	local found
	found=$(find "$crashes" -type f | wc -l)
	printf '%-22s %12s execs %9s/s  cov %6s  ft %7s  crashes %s%s\n' "$name" "${execs:-?}" "${speed:-?}" \
		"${cov:-?}" "${ft:-?}" "$found" "$([ "$status" = 0 ] || echo "  (status $status, see $log)")"
	if [ "${QB_FUZZ_MERGE:-0}" = 1 ] && [ -n "$seeds" ]; then
		"$build/tests/fuzz/$name" -merge=1 -max_len="$max_len" "$seeds" "$work" >>"$log" 2>&1
	fi
	if [ "$status" != 0 ] || [ "$found" != 0 ]; then
		touch "$build/campaign/$name.failed"
	fi
}

for name in $targets; do
	rm -f "$build/campaign/$name.failed"
	while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
		wait -n || true
	done
	run_one "$name" &
done
wait
for name in $targets; do
	[ ! -f "$build/campaign/$name.failed" ] || exit 1
done
