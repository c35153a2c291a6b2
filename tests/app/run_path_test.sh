#!/bin/sh
# scripts/run --path puts the built programs on PATH, so the README's commands work by name.
set -u
source_dir="$1"
build_dir="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }
line=$(VARENDAL_BUILD="$build_dir" bash "$source_dir/scripts/run" --path) || fail "--path failed"
eval "$line"
for program in varendal varendal-station varendal-sim; do
  found=$(command -v "$program") || fail "$program is not on PATH after: $line"
  case "$found" in
    "$(realpath "$build_dir")"/*) ;;
    *) fail "$program is $found, not the one built in $build_dir" ;;
  esac
done
