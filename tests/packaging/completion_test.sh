#!/usr/bin/env bash
# Bash completion of varendal and varendal-sim: the scripts sourced in a plain bash, the
# completion function called as bash calls it on TAB, and COMPREPLY checked.
set -uo pipefail
completions=$1
PATH=$2:$3:$PATH
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/logs" "$work/logs-old" && touch "$work/log.txt"

# shellcheck source=/dev/null
source "$completions/varendal" || exit 1
# shellcheck source=/dev/null
source "$completions/varendal-sim" || exit 1

# check "<expected words>" WORD... : the last word is the one being completed; the words
# are compared in any order.
check() {
  local expected
  expected=$(tr ' ' '\n' <<< "$1" | sort | paste -sd ' ')
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  local function=_varendal
  [ "$1" = varendal-sim ] && function=_varendal_sim
  "$function"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$*<TAB>' gave '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

check "--record --record-keep-days --record-keep-gb --record-max-mb" varendal --rec
check "1200 2400 4800 9600 19200 38400" varendal --baud ""
check "19200" varendal --baud 19
check "9600" varendal --baud = 96
check "1 2 3 4 5" varendal --speed ""
check "$work/logs $work/logs-old" varendal --record "$work/lo"
check "$work/logs $work/logs-old" varendal --log-dir "$work/lo"
check "$work/log.txt $work/logs $work/logs-old" varendal --replay "$work/lo"
check "--version" varendal --vers
check "--fault" varendal-sim --fa
check "usb-burst" varendal-sim --fault u
check "1200 2400 4800 9600 19200 38400" varendal-sim --baud ""

# Ports: the tty nodes of serial drivers and /dev/serial/by-id, not the consoles.
ports=$(_varendal_ports | paste -sd ' ')
for port in $ports; do
  case $port in
    /dev/serial/by-id/* | /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM* | /dev/ttyAMA*) ;;
    *)
      echo "FAIL: '$port' offered as a port"
      failures=$((failures + 1))
      ;;
  esac
done
[ -e /dev/ttyS0 ] && check "3=/dev/ttyS0" varendal --port 3=/dev/ttyS0

if [ $failures -gt 0 ]; then exit 1; fi
echo "completion ok"
