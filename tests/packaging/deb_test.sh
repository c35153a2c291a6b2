#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root and runs the program from it.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/varendal_*.deb)
# grep -q stops reading at its match; under pipefail the writer's SIGPIPE would fail the test.
info=$(dpkg-deb --info "$deb")
grep -q 'Package: varendal' <<< "$info" || { echo "not the varendal package"; exit 1; }
dpkg-deb -x "$deb" "$work/root"

rule=usr/lib/udev/rules.d/60-varendal-ftdi-latency.rules
for f in usr/bin/varendal usr/bin/varendal-sim usr/share/applications/varendal.desktop \
         usr/share/icons/hicolor/scalable/apps/varendal.svg usr/share/doc/varendal/copyright \
         "$rule" usr/lib/systemd/system/varendal-record@.service usr/share/doc/varendal/record.conf.example; do
  [ -e "$work/root/$f" ] || { echo "missing in the package: $f"; exit 1; }
done
# The rule sets the FTDI latency timer and leaves owner, group and mode to the system.
grep -q '^ACTION=="add", SUBSYSTEM=="usb-serial", DRIVERS=="ftdi_sio", ATTR{latency_timer}="1"$' \
  "$work/root/$rule" || { echo "the udev rule does not set the latency timer"; exit 1; }
rule_lines=$(grep -v '^#' "$work/root/$rule" || true)
if grep -Eq 'OWNER|GROUP|MODE' <<< "$rule_lines"; then
  echo "the udev rule changes owner, group or mode"; exit 1
fi

version=$("$work/root/usr/bin/varendal" --version)
echo "$version"
[[ "$version" == *"0.1.0"* ]] || { echo "unexpected version text"; exit 1; }
"$work/root/usr/bin/varendal-sim" --help > /dev/null

# The recorder's unit, checked against the unpacked program where systemd is at hand.
unit=usr/lib/systemd/system/varendal-record@.service
grep -q '^ExecStart=/usr/bin/varendal --headless ' "$work/root/$unit"
if command -v systemd-analyze > /dev/null; then
  mkdir "$work/unit"
  sed "s|/usr/bin/varendal|$work/root/usr/bin/varendal|" "$work/root/$unit" \
    > "$work/unit/varendal-record@.service"
  systemd-analyze verify "$work/unit/varendal-record@.service"
  echo "unit ok"
else
  echo "systemd-analyze not found: the unit is not verified"
fi
echo "package ok: $(basename "$deb")"
