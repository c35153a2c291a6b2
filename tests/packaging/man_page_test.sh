#!/usr/bin/env bash
# The manual pages the build made with help2man: man reads them without a warning, every
# option of each program's --help is in its page, and varendal(1) has the sections --help
# does not tell, its STATION FILE naming every key of the station file.
set -euo pipefail
pages=$1
varendal=$2
sim=$3
failures=0
complain() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v man > /dev/null || {
  echo "FAIL: man is missing (scripts/setup installs man-db)"
  exit 1
}

for entry in "varendal:$varendal" "varendal-sim:$sim"; do
  name=${entry%%:*}
  program=${entry#*:}
  page=$pages/$name.1
  [ -f "$page" ] || {
    complain "no page $page"
    continue
  }
  text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man --warnings -l "$page" 2> "$pages/$name.warnings")
  [ ! -s "$pages/$name.warnings" ] || complain "man $name: $(cat "$pages/$name.warnings")"
  options=$("$program" --help | sed -n -E 's/^  (-[[:alnum:]], )?(--[[:alnum:]-]+).*/\2/p')
  [ -n "$options" ] || complain "$name --help lists no option"
  for option in $options; do
    grep -q -- "$option" <<< "$text" || complain "$name(1) lacks $option"
  done
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS SIGNALS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section\$" <<< "$text" || complain "$name(1) lacks $section"
  done
done

text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$pages/varendal.1")
grep -q '^FILES$' <<< "$text" || complain "varendal(1) lacks FILES"
station=$(sed -n '/^STATION FILE$/,/^SIGNALS$/p' <<< "$text")
[ -n "$station" ] || complain "varendal(1) lacks STATION FILE"
for key in '\[station\]' name record record_max_mb state status_interval_s '\[mqtt\]' host port \
  auth ca queue_mb stale_s '\[http\]' listen '\[line.NAME\]' baud speed address bus bus_wait_ms \
  name.N alarm; do
  grep -Eq "^ +$key( |$)" <<< "$station" || complain "STATION FILE does not name $key"
done
for status in 0 1 2; do
  sed -n '/^EXIT STATUS$/,/^FILES$/p' <<< "$text" | grep -Eq "^ +$status " ||
    complain "EXIT STATUS does not tell $status"
done
for signal in SIGTERM SIGINT SIGHUP; do
  sed -n '/^SIGNALS$/,/^EXIT STATUS$/p' <<< "$text" | grep -q "$signal" ||
    complain "SIGNALS does not name $signal"
done

if [ $failures -gt 0 ]; then exit 1; fi
echo "manual pages ok"
