#!/usr/bin/env bash
# The AppStream metainfo passes appstreamcli's pedantic check, and the desktop entry it
# launches names one main category.
set -euo pipefail
packaging=$1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v appstreamcli > /dev/null || fail "appstreamcli is missing (scripts/setup installs appstream)"
appstreamcli validate --pedantic --no-net "$packaging/io.varendal.Varendal.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
desktop=$packaging/io.varendal.Varendal.desktop
grep -q '<launchable type="desktop-id">io.varendal.Varendal.desktop</launchable>' \
  "$packaging/io.varendal.Varendal.metainfo.xml" || fail "the metainfo launches another entry"
# The main categories of the desktop menu; an entry names exactly one.
categories=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n')
main=0
for category in $categories; do
  case $category in
    AudioVideo | Audio | Video | Development | Education | Game | Graphics | Network | Office | \
      Science | Settings | System | Utility) main=$((main + 1)) ;;
  esac
done
[ $main -eq 1 ] || fail "the desktop entry names $main main categories: $(paste -sd ';' <<< "$categories")"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
fi
echo "metadata ok"
