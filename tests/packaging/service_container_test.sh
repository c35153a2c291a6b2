#!/usr/bin/env bash
# The station's unit in a booted systemd container (systemd-nspawn -b) on a minimal Debian root:
# the start is active only after the station said READY=1, with its status; a station whose
# polling is stopped (SIGSTOP) is restarted by the watchdog; a bad station file fails
# `systemctl start`; `systemctl reload` applies a changed limit; `journalctl -p warning` shows
# a port that will not open, with the station's fields. Skipped (77) where the machine cannot
# boot such a container.
set -euo pipefail
unit=$(realpath "$1")     # packaging/varendal-record@.service
station=$(realpath "$2")  # the built varendal-station
root=$3                   # a minimal root, made here the first time and kept
skip() {
  echo "SKIP: $*"
  exit 77
}
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}

[ "$(id -u)" -eq 0 ] || skip "needs root to make and boot a container"
command -v debootstrap > /dev/null || skip "debootstrap is missing (apt-get install debootstrap)"
command -v systemd-nspawn > /dev/null ||
  skip "systemd-nspawn is missing (apt-get install systemd-container)"

# What the station program links, from Debian's own packages.
libraries=libqt6core6,libqt6network6,libqt6serialport6,libqt6httpserver6,libqt6websockets6
libraries=$libraries,libmosquitto1,libsystemd0
if [ ! -x "$root/usr/bin/systemctl" ]; then
  rm -rf "$root"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,$libraries bookworm \
    "$root" http://deb.debian.org/debian > "$root.log" 2>&1 ||
    skip "debootstrap could not make a root (see $root.log)"
fi

install -m 0755 "$station" "$root/usr/local/bin/varendal-station"
install -m 0644 "$unit" "$root/etc/systemd/system/varendal-record@.service"
mkdir -p "$root/etc/systemd/system/varendal-record@.service.d" "$root/etc/varendal"
# The program where this test put it; a watchdog of 3 s so the test need not wait 30.
cat > "$root/etc/systemd/system/varendal-record@.service.d/test.conf" << 'END'
[Service]
ExecStart=
ExecStart=/usr/local/bin/varendal-station --config /etc/varendal/%i.conf
WatchdogSec=3
END
cat > "$root/etc/varendal/north.conf" << 'END'
[station]
name = north
record = /var/lib/varendal/north/record
status_interval_s = 1

[line.east]
port = /dev/ttyS9
END
printf '[station]\nname = bad\nrecord = /var/lib/varendal/bad\ncolour = red\n[line.a]\nport = /dev/ttyS9\n' \
  > "$root/etc/varendal/bad.conf"

log=$(mktemp)
# No machined or system bus on the host: neither registered nor given a scope of its own.
systemd-nspawn -b -D "$root" --machine=varendal-test --register=no --keep-unit > "$log" 2>&1 &
nspawn=$!
cleanup() {
  kill "$nspawn" 2> /dev/null && wait "$nspawn" 2> /dev/null || true
  rm -f "$log"
}
trap cleanup EXIT

# The container's systemd: systemd-nspawn's child (or its child's, by the version).
init=
for _ in $(seq 300); do
  kill -0 "$nspawn" 2> /dev/null || break
  init=$(pgrep -P "$nspawn" -x systemd || true)
  for child in $(pgrep -P "$nspawn" || true); do
    [ -n "$init" ] && break
    init=$(pgrep -P "$child" -x systemd || true)
  done
  if [ -n "$init" ]; then
    state=$(nsenter -t "$init" -a systemctl is-system-running 2> /dev/null || true)
    [ "$state" = running ] || [ "$state" = degraded ] && break
  fi
  sleep 0.2
done
[ -n "$init" ] && kill -0 "$nspawn" 2> /dev/null || skip "the container did not boot: $(tail -3 "$log")"
inside() { nsenter -t "$init" -a "$@"; }
show() { inside systemctl show -p "$1" --value "$2"; }

unit_north=varendal-record@north.service
check "systemctl start returns once the station is ready" inside systemctl start "$unit_north"
check "active and running" test "$(show SubState "$unit_north")" = running
check "the status is the station's" test "$(show StatusText "$unit_north")" = "running, 1 line"
# The start job ended only after READY=1: "Started" follows the station's first lines.
journal() { inside journalctl -u "$unit_north" --no-pager -o cat "$@"; }
sleep_until() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.2; done
  return 1
}
# Type=notify: "Started" only once the station said READY=1, after its lines started (a port
# that will not open is told as its line starts); an exec unit is started before that.
ready_order() {
  local said started
  said=$(inside journalctl -b -u "$unit_north" --no-pager -o cat | grep -n -m1 'no such port' | cut -d: -f1)
  started=$(inside journalctl -b -u "$unit_north" --no-pager -o cat | grep -n -m1 '^Started ' | cut -d: -f1)
  [ -n "$said" ] && [ -n "$started" ] && [ "$said" -lt "$started" ]
}
check "started only after the lines started" ready_order
# grep reads the whole journal (no -q): journalctl killed by SIGPIPE after an early match
# would fail the pipe under pipefail.
warned() { journal -p warning | grep "/dev/ttyS9: no such port" > /dev/null; }
check "journalctl -p warning shows the port that will not open" sleep_until 100 warned
has_fields() {
  local entries
  entries=$(inside journalctl -u "$unit_north" -p err -o verbose --no-pager)
  grep -qx '    STATION=north' <<< "$entries" && grep -qx '    LINE=east' <<< "$entries" &&
    grep -qx '    SENSOR=2' <<< "$entries"
}
check "with the station's, the line's and the sensor's fields" has_fields
status_line() { show StatusText "$unit_north" | grep -q '^status: '; }
check "the status lines reach the unit's status" sleep_until 100 status_line
status_at_info() {
  journal -p info | grep 'status: ' > /dev/null && ! journal -p notice | grep 'status: ' > /dev/null
}
check "status lines are at info, below notice" status_at_info

# The shell's own kill: a minimal root has no procps.
inside sh -c "kill -STOP $(show MainPID "$unit_north")"
restarted() { [ "$(show NRestarts "$unit_north")" -ge 1 ] && [ "$(show SubState "$unit_north")" = running ]; }
check "a station stopped with SIGSTOP is restarted by the watchdog" sleep_until 150 restarted
by_watchdog() { inside journalctl -u "$unit_north" --no-pager | grep 'Watchdog timeout' > /dev/null; }
check "the watchdog did it" by_watchdog

# systemctl reload (the unit's ExecReload, a SIGHUP) applies a changed limit at once.
printf 'alarm = x=1.00\n' >> "$root/etc/varendal/north.conf"
check "systemctl reload returns" inside systemctl reload "$unit_north"
reloaded() { journal -p notice | grep 'reloaded: east limits changed' > /dev/null; }
check "systemctl reload applies a changed limit" sleep_until 100 reloaded
check "the station runs on after the reload" test "$(show SubState "$unit_north")" = running

bad_start_fails() { ! inside systemctl start varendal-record@bad.service 2> /dev/null; }
check "a bad station file fails systemctl start" bad_start_fails
check "the bad file's start ended with status 2" \
  test "$(show ExecMainStatus varendal-record@bad.service)" = 2

inside systemctl poweroff --no-block > /dev/null 2>&1 || true
wait "$nspawn" 2> /dev/null || true
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
