#!/bin/bash
# Counts that load does not change, for one streaming line at 50 frames/s (a virtual sensor
# at 9600 baud, speed 5), per frame recorded over a window after a few seconds' start:
#   bench/stream_counts.sh PROGRAM SIM MODE [SECONDS]
#   PROGRAM  build/release/app/varendal-station, or build/release/bench/anchors/c_reader
#   SIM      build/release/sim/varendal-sim
#   MODE     strace     system calls of every thread (strace -c -f attached for the window)
#            callgrind  instructions of every thread (counters zeroed after 8 s; station only)
#            sched      CPU time and context switches of each thread (/proc/PID/task/*)
# The run's files stay in the folder it prints.
set -u
prog=$1; sim=$2; mode=$3; secs=${4:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/stream_counts.XXXX")
"$sim" --baud 9600 > "$work/sim.out" 2>&1 &
simpid=$!
for i in $(seq 50); do dev=$(head -1 "$work/sim.out"); [ -n "$dev" ] && break; sleep 0.1; done
mkdir -p "$work/rec"
run() { case $prog in *c_reader) exec "$prog" "$dev" 9600 5 "$work/rec/c.csv" ;; *) exec "$prog" --port 1="$dev" --speed 5 --record "$work/rec" ;; esac; }
rows() { cat "$work"/rec/*.csv 2>/dev/null | grep -c ',ok,\|,bad,'; }
case $mode in
  callgrind)
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" \
      "$prog" --port 1="$dev" --speed 5 --record "$work/rec" > "$work/st.out" 2>&1 &
    pid=$!; sleep 8; callgrind_control -z $pid >/dev/null
    r0=$(rows); sleep "$secs"; r1=$(rows); callgrind_control -d $pid > /dev/null
    sleep 1; kill $pid; wait $pid 2>/dev/null
    ir=$(grep -h '^summary:' "$work"/cg.*.1 | awk '{print $2}')
    echo "frames $((r1-r0)) Ir $ir Ir/frame $(( ir / (r1-r0) ))"
    ;;
  strace)
    run > "$work/st.out" 2>&1 &
    pid=$!; sleep 4
    r0=$(rows); strace -c -f -p $pid -o "$work/strace.txt" & spid=$!
    sleep "$secs"; kill -INT $spid; wait $spid 2>/dev/null; r1=$(rows)
    kill $pid; wait $pid 2>/dev/null
    calls=$(awk '/^------/{n++} n==1 && !/^------/{c+=$4} END{print c}' "$work/strace.txt")
    echo "frames $((r1-r0)) calls $calls calls/frame $(echo "scale=2; $calls/($r1-$r0)" | bc)"
    sed -n 1,30p "$work/strace.txt"
    ;;
  sched)
    run > "$work/st.out" 2>&1 &
    pid=$!; sleep 4
    snap() { for t in /proc/$pid/task/*; do echo "$(cat $t/comm) $(cat $t/schedstat) $(grep -h ctxt_switches $t/status | awk '{s+=$2} END{print s}')"; done; }
    r0=$(rows); snap > "$work/s0"; sleep "$secs"; r1=$(rows); snap > "$work/s1"
    kill $pid; wait $pid 2>/dev/null
    echo "frames $((r1-r0))"
    paste "$work/s0" "$work/s1" | awk -v f=$((r1-r0)) '{printf "%-16s cpu_ns/frame %8.0f switches/frame %.2f\n", $1, ($7-$2)/f, ($10-$5)/f}'
    ;;
esac
kill $simpid; wait $simpid 2>/dev/null
echo "work $work"
