#!/usr/bin/env bash
# The Debian package end to end: built with CPack from this build tree,
# unpacked into a scratch root, its desktop entry validated, the installed
# launcher started for a new player (his own folder with a fresh config.ini),
# started again (his edits kept), and a ulo:// link opened through xdg-open
# starting the client on the local server.
#   test_package.sh <build dir>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
server_pid=
cleanup() {
	[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
	pkill -f "$scratch/root/usr/libexec/quarrybound/quarrybound" 2>/dev/null || true
	# The client quits politely (it waits up to 3 s for the server's goodbye):
	# wait for it, so that its window is gone before the next test looks for one.
	for _ in $(seq 1 50); do
		pgrep -f "$scratch/root/usr/libexec/quarrybound/quarrybound" >/dev/null || break
		sleep 0.1
	done
	rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
	echo "FAIL: $*" >&2
	exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/deb" >"$scratch/cpack.log" 2>&1 ||
	{ cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/deb/quarrybound_*.deb)
dpkg-deb -f "$deb" Depends | grep -q 'libenet7' || fail "the package's dependencies miss the shared libraries it links"
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
for f in usr/bin/quarrybound usr/bin/quarrybound-server usr/libexec/quarrybound/quarrybound \
	usr/share/quarrybound/config.ini usr/share/quarrybound/maps/quarry.vxl \
	usr/share/applications/quarrybound.desktop usr/share/icons/hicolor/256x256/apps/quarrybound.png \
	usr/share/doc/quarrybound/README.md usr/share/doc/quarrybound/copyright \
	etc/quarrybound/server.ini usr/share/doc/quarrybound/examples/server.ini \
	usr/lib/systemd/system/quarrybound-server.service \
	usr/share/man/man6/quarrybound.6 usr/share/man/man6/quarrybound-server.6; do
	[ -e "$root/$f" ] || fail "$f is not in the package"
done
desktop-file-validate "$root/usr/share/applications/quarrybound.desktop" || fail "desktop entry refused"
grep -q '^MimeType=x-scheme-handler/ulo;$' "$root/usr/share/applications/quarrybound.desktop" ||
	fail "the desktop entry is not registered for ulo:// links"

"$root/usr/bin/quarrybound-server" --help | grep -q -- '--port' || fail "quarrybound-server --help"

# The server as a service: its settings kept by dpkg on upgrades, a unit
# systemd accepts, man pages without a formatting warning, and the packaged
# server starting from the packaged settings on the bundled map.
dpkg-deb -I "$deb" conffiles | grep -qx /etc/quarrybound/server.ini || fail "server.ini is not a conffile"
unit=$root/usr/lib/systemd/system/quarrybound-server.service
grep -q '^DynamicUser=yes$' "$unit" || fail "the service does not run as a dynamic user"
grep -q '^ExecStart=/usr/bin/quarrybound-server --config /etc/quarrybound/server.ini ' "$unit" ||
	fail "the service does not read /etc/quarrybound/server.ini"
if command -v systemd-analyze >/dev/null; then
	sed "s|/usr/bin/quarrybound-server|$root/usr/bin/quarrybound-server|" "$unit" >"$scratch/quarrybound-server.service"
	systemd-analyze verify --man=no "$scratch/quarrybound-server.service" || fail "systemd refuses the unit"
fi
for page in quarrybound quarrybound-server; do
	warnings=$(groff -man -Tutf8 -ww -z "$root/usr/share/man/man6/$page.6" 2>&1)
	[ -z "$warnings" ] || fail "man page $page: $warnings"
done
cmp -s "$root/etc/quarrybound/server.ini" "$root/usr/share/doc/quarrybound/examples/server.ini" ||
	fail "the example configuration differs from the installed one"
port=$((40000 + RANDOM % 20000))
"$root/usr/bin/quarrybound-server" --config "$root/etc/quarrybound/server.ini" --port "$port" --lan-ports none \
	--max-seconds 1 >"$scratch/configured.log" 2>&1 || { cat "$scratch/configured.log"; fail "the packaged settings"; }
grep -q "loaded map .*/share/quarrybound/maps/quarry.vxl" "$scratch/configured.log" ||
	{ cat "$scratch/configured.log"; fail "the packaged settings do not find the bundled map"; }

# A new player: the launcher makes his folder under the XDG data home.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
mkdir -p "$HOME"
out=$("$root/usr/bin/quarrybound" --help 2>&1) || fail "quarrybound --help ended with $?: $out"
echo "$out" | grep -q 'quarrybound ulo://<ip>:<port>' || fail "quarrybound --help printed no usage: $out"
folder=$XDG_DATA_HOME/quarrybound
cmp -s "$folder/config.ini" "$root/usr/share/quarrybound/config.ini" || fail "no fresh config.ini in $folder"
for d in fonts kv6 png wav maps; do
	[ -d "$folder/$d" ] || fail "$folder/$d missing"
done
# His own settings survive the next start.
sed -i 's/^name  *= .*/name = Packaged/' "$folder/config.ini"
"$root/usr/bin/quarrybound" --help >/dev/null 2>&1 || fail "second start"
grep -q '^name = Packaged$' "$folder/config.ini" || fail "the second start replaced the player's config.ini"

# A ulo:// link opened the way a desktop opens it.
port=$((40000 + RANDOM % 20000))
"$root/usr/bin/quarrybound-server" --bind 127.0.0.1 --port "$port" \
	--map "$root/usr/share/quarrybound/maps/quarry.vxl" >"$scratch/server.log" 2>&1 &
server_pid=$!
mkdir -p "$XDG_DATA_HOME/applications"
sed "s|^Exec=quarrybound |Exec=$root/usr/bin/quarrybound |" "$root/usr/share/applications/quarrybound.desktop" \
	>"$XDG_DATA_HOME/applications/quarrybound.desktop"
xdg-mime default quarrybound.desktop x-scheme-handler/ulo
[ "$(xdg-mime query default x-scheme-handler/ulo)" = quarrybound.desktop ] || fail "xdg-mime did not register the handler"
sleep 0.5
xdg-open "ulo://127.0.0.1:$port" >"$scratch/open.log" 2>&1 &
for _ in $(seq 1 200); do
	# The server's log is written line by line (the client's is flushed at exit).
	if grep -qs "connected as player" "$scratch/server.log"; then
		# The client itself made its working folders there (--help answers
		# before anything is made).
		for d in logs cache screenshots vxl; do
			[ -d "$folder/$d" ] || fail "$folder/$d missing"
		done
		echo "ok: the link started the client on 127.0.0.1:$port"
		exit 0
	fi
	sleep 0.1
done
cat "$scratch/open.log" "$scratch/server.log" >&2 || true
fail "the ulo:// link did not connect the client"
