#!/bin/sh
# The varendal-sim program: exit codes, --help, --version, the printed device, the link, and a clean
# end on SIGTERM.
set -u
sim="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$sim" --no-such-option 2>/dev/null
[ $? -eq 2 ] || fail "a bad option did not give exit code 2"
"$sim" --help | grep -q -- "--fault" || fail "--help does not explain --fault"
# help2man reads --version for the manual page.
version=$("$sim" --version) || fail "--version did not exit with 0"
case "$version" in
  "varendal-sim "[0-9]*) ;;
  *) fail "--version printed '$version'" ;;
esac

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sim" --link "$dir/sensor" >"$dir/out" &
pid=$!
i=0
while [ ! -s "$dir/out" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
device=$(head -n 1 "$dir/out")
[ -c "$device" ] || fail "printed '$device', which is not a device"
[ "$(readlink "$dir/sensor")" = "$device" ] || fail "the link does not point at the device"

kill -TERM "$pid"
wait "$pid"
rc=$?
[ $rc -eq 0 ] || fail "exit code $rc after SIGTERM"
[ ! -L "$dir/sensor" ] || fail "the link was left behind"
echo "ok"
