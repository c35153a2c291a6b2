#!/usr/bin/env bash
# The station's unit: systemd-analyze verify, its exposure (at most 2.0), the station under
# MemoryDenyWriteExecute (by the kernel's own switch, where it has one), and the station
# under all of the unit's restrictions through systemd-run where systemd runs.
set -euo pipefail
unit=$1         # packaging/varendal-record@.service
program=$(realpath "$2")  # the built varendal-station
manual_dir=$(realpath "$3")  # where the build put varendal-station.1
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do { kill -9 "$pid" && wait "$pid"; } 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
record_rows() { cat "$1"/varendal-*-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].csv 2> /dev/null | tail -n +2 | wc -l; }
has_rows() { [ "$(record_rows "$1")" -ge "$2" ]; }

command -v systemd-analyze > /dev/null || fail "systemd-analyze is missing (scripts/setup installs systemd)"

# The unit as installed, with the program where this build has it. Documentation= names
# man:varendal-station(1): verify reads it, so the built page stands in for the installed one.
mkdir -p "$work/units" "$work/man/man1"
sed "s|/usr/bin/varendal-station|$program|" "$unit" > "$work/units/varendal-record@.service"
if [ -f "$manual_dir/varendal-station.1" ]; then
  ln -s "$manual_dir/varendal-station.1" "$work/man/man1/varendal-station.1"
  manpath=$work/man
else
  echo "no built manual page: verify skips Documentation="
  sed -i '/^Documentation=/d' "$work/units/varendal-record@.service"
  manpath=
fi
(cd "$work/units" && MANPATH=$manpath systemd-analyze verify varendal-record@north.service) ||
  fail "systemd-analyze verify found fault with the unit"
echo "verify ok"

security=$(cd "$work/units" && systemd-analyze security --offline=true varendal-record@north.service 2>&1) ||
  {
    echo "$security"
    fail "systemd-analyze security could not judge the unit"
  }
exposure=$(sed -n 's/.*Overall exposure level for varendal-record@north.service: \([0-9.]*\).*/\1/p' <<< "$security")
[ -n "$exposure" ] || {
  echo "$security"
  fail "no exposure figure"
}
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || {
  grep '✗' <<< "$security" || true
  fail "exposure $exposure is above 2.0"
}
echo "exposure $exposure (at most 2.0)"

# MemoryDenyWriteExecute=: the kernel's own switch (prctl PR_SET_MDWE, Linux 6.3) refuses
# writable and executable memory as the unit's filter does; the station must record under it.
if [ "$(uname -m)" = x86_64 ] && perl -e 'exit(syscall(157, 65, 1, 0, 0, 0) == 0 ? 0 : 1)'; then
  perl -e 'syscall(157, 65, 1, 0, 0, 0) == 0 or die "prctl: $!"; exec @ARGV or die "exec: $!"' -- \
    "$program" --simulate --record "$work/mdwe" --station mdwe > "$work/mdwe.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_until 60 has_rows "$work/mdwe" 5 || {
    cat "$work/mdwe.log"
    fail "the station recorded nothing with write-or-execute memory"
  }
  kill -TERM "$pid"
  rc=0
  wait "$pid" || rc=$?
  [ $rc -eq 0 ] || fail "the station ended with $rc under write-or-execute memory"
  echo "write-or-execute memory ok: $(record_rows "$work/mdwe") rows"
else
  echo "write-or-execute run skipped: the kernel has no PR_SET_MDWE (Linux 6.3) on this machine"
fi

# The station under every restriction of the unit, run by systemd itself.
if [ ! -d /run/systemd/system ] || ! command -v systemd-run > /dev/null; then
  echo "systemd-run skipped: systemd is not running on this machine"
  exit 0
fi
name=varendal-unit-test-$$
properties=()
in_service=
while IFS= read -r line; do
  case $line in
    '[Service]') in_service=1 ;;
    '['*) in_service= ;;
    '' | '#'*) ;;
    *)
      [ -n "$in_service" ] || continue
      case $line in
        ExecStart=* | Type=* | Restart=* | RestartSec=* | RestartPreventExitStatus=*) ;;
        StateDirectory=*) properties+=(-p "StateDirectory=$name") ;;
        *) properties+=(-p "$line") ;;
      esac
      ;;
  esac
done < "$unit"
# The virtual sensor serves on a pseudo-terminal, which a station on real lines never needs.
properties+=(-p "DeviceAllow=/dev/ptmx rw" -p "DeviceAllow=char-pts rw")
# --wait tells how the main process ended; systemd counts a death by SIGTERM as success,
# so the clean end is "code=exited/status=0".
systemd-run --unit="$name" --wait "${properties[@]}" -- \
  "$program" --simulate --record "/var/lib/$name" --station unit > "$work/run.log" 2>&1 &
run=$!
pids+=("$run")
state=/var/lib/private/$name
if ! wait_until 60 has_rows "$state" 5; then
  journalctl -u "$name" --no-pager | tail -n 20
  systemctl stop "$name" 2> /dev/null || true
  cat "$work/run.log"
  fail "the confined station recorded nothing"
fi
rows=$(record_rows "$state")
systemctl stop "$name"
wait "$run" || true
rm -rf "$state"
grep -q 'code=exited/status=0' "$work/run.log" || {
  cat "$work/run.log"
  fail "the confined station did not end cleanly"
}
echo "confined station ok: $rows rows"
