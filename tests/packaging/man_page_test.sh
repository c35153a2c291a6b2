#!/usr/bin/env bash
# The manual pages the build made with help2man: man reads them without a warning, they are
# UTF-8 with the Chinese names whole, every option of each program's --help is in its page,
# and varendal-station(1) names every key the station file reader knows, every MQTT topic,
# every metric and every HTTP path the station serves.
set -euo pipefail
pages=$1
source_dir=$2
shift 2
failures=0
complain() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v man > /dev/null || {
  echo "FAIL: man is missing (scripts/setup installs man-db)"
  exit 1
}

for program in "$@"; do
  name=$(basename "$program")
  page=$pages/$name.1
  [ -f "$page" ] || {
    complain "no page $page"
    continue
  }
  iconv -f UTF-8 -t UTF-8 "$page" > /dev/null 2>&1 || complain "$name.1 is not UTF-8"
  # A terminal of 80 columns too: a line man cannot break there is a warning.
  MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" > /dev/null 2> "$pages/$name.warnings"
  text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>> "$pages/$name.warnings")
  [ ! -s "$pages/$name.warnings" ] || complain "man $name: $(cat "$pages/$name.warnings")"
  # A name help2man or the program could not write in the locale's charset.
  ! grep -q '??' <<< "$text" || complain "$name(1) has question marks: $(grep -m1 '??' <<< "$text")"
  options=$("$program" --help | sed -n -E 's/^  (-[[:alnum:]], )?(--[[:alnum:]-]+).*/\2/p')
  [ -n "$options" ] || complain "$name --help lists no option"
  for option in $options; do
    grep -q -- "$option" <<< "$text" || complain "$name(1) lacks $option"
  done
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS SIGNALS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$section\$" <<< "$text" || complain "$name(1) lacks $section"
  done
done

text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$pages/varendal.1")
grep -q '倾角数据记录\.txt' <<< "$text" || complain "varendal(1) does not name the log 倾角数据记录.txt"
grep -q '^FILES$' <<< "$text" || complain "varendal(1) lacks FILES"

text=$(MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$pages/varendal-station.1")
section() { sed -n "/^$1\$/,/^[A-Z][A-Z ]*\$/p" <<< "$text" | sed '1d;$d'; }
station=$(section 'STATION FILE')
[ -n "$station" ] || complain "varendal-station(1) lacks STATION FILE"
# The keys as the station file's reader knows them: every list of known keys of a group.
keys=$(tr '\n' ' ' < "$source_dir/station/station_config.cpp" | grep -o 'QStringList k[A-Za-z]*Keys = {[^}]*}' |
  sed 's/^[^{]*//' | grep -o '"[a-z_]*"' | tr -d '"' | sort -u)
[ "$(wc -w <<< "$keys")" -gt 10 ] || complain "no station file keys found in station/station_config.cpp"
for key in $keys '\[station\]' '\[record\]' '\[mqtt\]' '\[http\]' '\[line.NAME\]' name.N; do
  grep -Eq "^ +$key( |$)" <<< "$station" || complain "STATION FILE does not name $key"
done
topics=$(section 'MQTT TOPICS')
for topic in measurement 'alarm/KIND' health; do
  grep -q "varendal/STATION/SENSOR/$topic" <<< "$topics" || complain "MQTT TOPICS lacks $topic"
done
grep -q 'varendal/STATION/status' <<< "$topics" || complain "MQTT TOPICS lacks status"
metrics=$(section METRICS)
for metric in $(grep -o '"varendal_[a-z_]*"' "$source_dir/http/metrics_text.cpp" | tr -d '"' | sort -u); do
  grep -Eq "^ +$metric\$" <<< "$metrics" || complain "METRICS lacks $metric"
done
api=$(section 'HTTP API')
for path in $(grep -o 'path == u"[^"]*"' "$source_dir/http/status_http_server.cpp" | sed 's/.*u"//; s/"$//'); do
  grep -q -- "$path" <<< "$api" || complain "HTTP API lacks $path"
done
for status in 0 1 2; do
  section 'EXIT STATUS' | grep -Eq "^ +$status " || complain "EXIT STATUS does not tell $status"
done
for signal in SIGTERM SIGINT SIGHUP; do
  section SIGNALS | grep -q "$signal" || complain "SIGNALS does not name $signal"
done

if [ $failures -gt 0 ]; then exit 1; fi
echo "manual pages ok"
