#!/usr/bin/env bash
# Bash completion of varendal, varendal-station and varendal-sim: the scripts sourced after
# bash-completion, the completion function called with the words, line and cursor bash gives
# it on TAB (bash splits "3=/dev/tty" at "="), and COMPREPLY checked; then a real interactive
# bash on a pseudo-terminal completes "--port 3=/dev/tty<TAB>" as a person types it.
set -uo pipefail
completions=$1
programs=$2
sim_dir=$3
PATH=$programs:$sim_dir:$PATH
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/logs" "$work/logs-old" && touch "$work/log.txt"

bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || {
  echo "FAIL: $bash_completion is missing (scripts/setup installs bash-completion)"
  exit 1
}
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completions/varendal" || exit 1
# shellcheck source=/dev/null
source "$completions/varendal-sim" || exit 1

# check "<expected words>" WORD... : the command line up to the cursor, as typed; the last
# word is the one being completed, and each answer is shown as that word would read after
# bash put it in. The words are compared in any order.
check() {
  local expected
  expected=$(tr ' ' '\n' <<< "$1" | sort | paste -sd ' ')
  shift
  local line="$*"
  # The words as bash makes them: "=" stands as a word of its own.
  local -a split=()
  local word
  for word in "$@"; do
    while [[ $word == *=* ]]; do
      [[ -n ${word%%=*} ]] && split+=("${word%%=*}")
      split+=("=")
      word=${word#*=}
    done
    split+=("$word")
  done
  COMP_WORDS=("${split[@]}")
  COMP_CWORD=$((${#split[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function=_varendal
  [ "$1" = varendal-sim ] && function=_varendal_sim
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]-}"
  # What bash replaces is its last word; the rest of the typed word stays before it.
  local typed=${*: -1} bash_word=${COMP_WORDS[COMP_CWORD]}
  [[ $bash_word == = ]] && bash_word=
  local kept=${typed%"$bash_word"} got reply
  got=$(for reply in "${COMPREPLY[@]}"; do printf '%s\n' "$kept$reply"; done | sort | paste -sd ' ')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$*<TAB>' gave '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

# Ports: the tty nodes of serial drivers and /dev/serial/by-id, not the consoles.
for port in $(_varendal_ports); do
  case $port in
    /dev/serial/by-id/* | /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM* | /dev/ttyAMA*) ;;
    *)
      echo "FAIL: '$port' offered as a port"
      failures=$((failures + 1))
      ;;
  esac
done
# From here the ports of a machine with two adapters and a UART.
ports='_varendal_ports() { printf "%s\n" /dev/ttyS0 /dev/ttyUSB0 /dev/ttyUSB1; }'
eval "$ports"

check "--record --record-keep-days --record-keep-gb --record-max-mb" varendal --rec
check "1200 2400 4800 9600 19200 38400" varendal --baud ""
check "19200" varendal --baud 19
check "--baud=9600" varendal --baud=96
check "1 2 3 4 5" varendal --speed ""
check "3=/dev/ttyS0 3=/dev/ttyUSB0 3=/dev/ttyUSB1" varendal --port 3=/dev/tty
check "3=/dev/ttyUSB0 3=/dev/ttyUSB1" varendal --port 3=/dev/ttyU
check "12=/dev/ttyS0" varendal --port 12=/dev/ttyS
check "--port=3=/dev/ttyUSB1" varendal --port=3=/dev/ttyUSB1
check "/dev/ttyS0 /dev/ttyUSB0 /dev/ttyUSB1" varendal --diagnose ""
check "" varendal --diagnose /dev/ttyS0 ""
check "" varendal --diagnose /dev/ttyS0 /dev/tty
check "$work/logs $work/logs-old" varendal --record "$work/lo"
check "$work/logs $work/logs-old" varendal --log-dir "$work/lo"
check "$work/log.txt $work/logs $work/logs-old" varendal --replay "$work/lo"
check "--version" varendal --vers
check "--config" varendal-station --conf
check "3=/dev/ttyUSB0 3=/dev/ttyUSB1" varendal-station --port 3=/dev/ttyU
check "--record --record-keep-days --record-keep-gb --record-max-mb" varendal-station --rec
check "" varendal-station --record-keep-days ""
check "--fault" varendal-sim --fa
check "usb-burst" varendal-sim --fault u
check "1200 2400 4800 9600 19200 38400" varendal-sim --baud ""

# A real bash on a pseudo-terminal: TAB completes the device after "3=", a second TAB lists
# the choices, and the line then holds what bash completed.
if command -v python3 > /dev/null; then
  out=$(python3 - "$bash_completion" "$completions/varendal" "$ports" "$PATH" << 'PY'
import os, pty, select, sys, time
bash_completion, script, ports, path = sys.argv[1:5]
pid, fd = pty.fork()
if pid == 0:
    os.execve("/bin/bash", ["bash", "--norc", "--noprofile", "-i"],
              {"PATH": path, "TERM": "dumb", "HOME": "/tmp", "PS1": "$ ", "INPUTRC": "/dev/null"})
seen = b""
def until(mark, limit=30):
    global seen
    deadline = time.monotonic() + limit
    while mark not in seen:
        left = deadline - time.monotonic()
        if left <= 0: sys.exit("no %r in %r" % (mark, seen[-400:]))
        if select.select([fd], [], [], left)[0]:
            try: seen += os.read(fd, 4096)
            except OSError: break
def send(text): os.write(fd, text.encode())
send("bind 'set bell-style none'; source %s; source %s; %s; echo READY\n" % (bash_completion, script, ports))
until(b"READY\r\n")
send("varendal --port 3=/dev/ttyU\t\t")
until(b"ttyUSB1")
# Ctrl-A, then the words of the completed line printed between marks.
send("\x01echo \"<<\" \x05 \">>\"\n")
until(b">>\r\n")
send("exit\n")
print(seen.decode(errors="replace").replace("\r", ""))
PY
  )
  rc=$?
  listed=$(grep -c 'ttyUSB0.*ttyUSB1' <<< "$out")
  line=$(grep -o '^<< .* >>$' <<< "$out" | tail -n 1)
  if [ $rc -ne 0 ] || [ "$listed" -lt 1 ] || [ "$line" != "<< varendal --port 3=/dev/ttyUSB >>" ]; then
    echo "$out"
    echo "FAIL: an interactive 'varendal --port 3=/dev/ttyU<TAB><TAB>' listed $listed, left '$line'"
    failures=$((failures + 1))
  fi
else
  echo "interactive run skipped: python3 is missing"
fi

if [ $failures -gt 0 ]; then exit 1; fi
echo "completion ok"
