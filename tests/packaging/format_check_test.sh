#!/usr/bin/env bash
# scripts/format-check passes only when it checked sources: in a work tree with no C++
# source, and without git, it fails and says why.
set -uo pipefail
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# expect_failure NAME WORDS... : format-check in $work/tree fails and prints WORDS.
expect_failure() {
  local name=$1 words=$2
  shift 2
  local out rc=0
  out=$(cd "$work/tree" && "$@" bash scripts/format-check 2>&1) || rc=$?
  if [ $rc -eq 0 ] || ! grep -q "$words" <<< "$out"; then
    echo "FAIL: $name: status $rc, said '$out'"
    failures=$((failures + 1))
  fi
}
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$scripts/format-check" "$work/tree/scripts/"
git -C "$work/tree" init -q
expect_failure "a work tree without sources" "no C++ source" env
# Only clang-format and the shell's tools on the PATH: no git.
for tool in clang-format bash dirname env grep; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
expect_failure "no git" "git is missing" env PATH="$work/bin"
if [ $failures -gt 0 ]; then exit 1; fi
echo "format-check ok"
