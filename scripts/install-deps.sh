#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quarrybound need.
# Safe to run again: apt-get skips what is already there. Works as root or through sudo.
set -euo pipefail

packages=(
	build-essential cmake ninja-build pkg-config git clang-format clang-tidy
	libglfw3-dev libglew-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
	libenet-dev libdeflate-dev libinih-dev liblodepng-dev libstb-dev libglm-dev
	libopenal-dev libopenal1 libsndfile1-dev nlohmann-json3-dev
	libgtest-dev libgmock-dev libbenchmark-dev
	xvfb xauth xdotool desktop-file-utils xdg-utils x11-utils mesa-utils iproute2 util-linux python3 file groff-base
	fonts-dejavu-core fonts-freefont-ttf
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
	sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
		missing+=("$p")
	fi
done

if [ "${#missing[@]}" -eq 0 ]; then
	echo "install-deps: all packages present"
	exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
