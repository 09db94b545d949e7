#!/usr/bin/env bash
# Sets up and runs the game: installs the packages, builds, starts the local
# server on the bundled map (loopback only) and joins it.
#   scripts/play.sh [extra server options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QB_BUILD_DIR:-$(pwd)/build}

bash scripts/install-deps.sh
generator=()
command -v ninja >/dev/null && [ ! -f "$build/Makefile" ] && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=${QB_BUILD_TYPE:-RelWithDebInfo}
cmake --build "$build" -j"$(nproc)"

cd "$build/run"
port=${QB_PORT:-32887}
./quarrybound-server --bind 127.0.0.1 --port "$port" --map maps/quarry.vxl --bots 4 "$@" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
sleep 0.5
./quarrybound "-ulo://127.0.0.1:$port"
