#!/usr/bin/env bash
# Sets up and runs the whole test suite: installs the packages, builds, starts a
# virtual X server and runs every CTest label inside a network namespace that
# has nothing but loopback, so no test can reach another machine. Then the
# unit and fuzz tests and the end-to-end tests that face hostile input again
# under AddressSanitizer + UndefinedBehaviorSanitizer and the threaded tests
# under ThreadSanitizer (QB_SANITIZERS=0 skips those).
#   scripts/test.sh [ctest arguments...]   e.g. scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QB_BUILD_DIR:-$root/build}

bash scripts/install-deps.sh
generator=()
command -v ninja >/dev/null && [ ! -f "$build/Makefile" ] && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=${QB_BUILD_TYPE:-RelWithDebInfo}
cmake --build "$build" -j"$(nproc)"

# Formatting is part of the suite.
if command -v clang-format >/dev/null; then
	files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
	if [ -n "$files" ]; then
		# shellcheck disable=SC2086
		clang-format --dry-run -Werror $files
	fi
fi
# One brace style: every control statement's body is a block (.clang-tidy).
if command -v run-clang-tidy >/dev/null && [ -f "$build/compile_commands.json" ]; then
	run-clang-tidy -p "$build" -quiet -j"$(nproc)" "$root/(src|tools|tests|bench|vxl)/" >"$build/clang-tidy.log" 2>&1 ||
		{ grep -E 'error:' "$build/clang-tidy.log" | sort -u; echo "test.sh: unbraced statements (see $build/clang-tidy.log)"; exit 1; }
fi

# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
xvfb_start
trap xvfb_stop EXIT

export LIBGL_ALWAYS_SOFTWARE=1
# Inside a container or a chroot user namespaces may be refused; every test
# talks only to loopback by construction, so the suite then runs without the
# namespace instead of failing as a whole.
if unshare -rn sh -c 'ip link set lo up' 2>/dev/null; then
	in_loopback_namespace() {
		unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
	}
else
	echo "test.sh: user namespaces are refused here (unshare failed); running the tests without the loopback-only namespace"
	in_loopback_namespace() {
		"$@"
	}
fi
in_loopback_namespace ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"

if [ "${QB_SANITIZERS:-1}" = "1" ] && [ "$#" -eq 0 ]; then
	for kind in asan tsan; do
		dir=$root/build-ci-$kind
		if [ "$kind" = asan ]; then
			flags=address,undefined
			labels='unit|fuzz'
		else
			flags=thread
			labels=threads
		fi
		cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZE=$flags >/dev/null
		cmake --build "$dir" -j"$(nproc)"
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 TSAN_OPTIONS=halt_on_error=1 \
			in_loopback_namespace ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -L "$labels"
		# The end-to-end tests that face hostile input run on the sanitized
		# client and server too: a hostile server against the real client, hostile
		# clients against the server, and the soak.
		if [ "$kind" = asan ]; then
			UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0 \
				in_loopback_namespace ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" \
				-R '^(test_e2e_hostile_server|test_hostile|test_soak)$'
		fi
	done
fi
