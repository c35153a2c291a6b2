#!/bin/sh
# varendal-sim --bus: a bad list gives exit code 2; a bus answers single output from the
# addressed sensor only, and ends cleanly on SIGTERM.
set -u
sim="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$sim" --bus 5-x 2>/dev/null
[ $? -eq 2 ] || fail "a bad address list did not give exit code 2"
"$sim" --help | grep -q -- "--turnaround-ms" || fail "--help does not explain --turnaround-ms"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sim" --bus 1,3 --link "$dir/bus" >"$dir/out" &
pid=$!
i=0
while [ ! -s "$dir/out" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
device=$(head -n 1 "$dir/out")
[ -c "$device" ] || fail "printed '$device', which is not a device"
[ "$(readlink "$dir/bus")" = "$device" ] || fail "the link does not point at the device"

# Single output for address 3: AA AA 04 03 A0 A7 00. The answer is read while the device is
# held open, so that the sensors see a listener.
exec 3<>"$device"
stty -F "$device" raw -echo 9600 || fail "stty failed on $device"
printf '\252\252\004\003\240\247\000' >&3
answer=$(timeout 10 head -c 15 <&3 | od -An -tx1 | tr -d ' \n')
exec 3>&-
case "$answer" in
  aaaa0f03a0*) ;;
  *) fail "the answer to address 3 was '$answer'" ;;
esac
[ ${#answer} -eq 30 ] || fail "the answer was ${#answer} hex digits, not 30"

kill -TERM "$pid"
wait "$pid"
rc=$?
[ $rc -eq 0 ] || fail "exit code $rc after SIGTERM"
[ ! -L "$dir/bus" ] || fail "the link was left behind"
echo "ok"
