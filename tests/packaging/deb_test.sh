#!/usr/bin/env bash
# Builds the Debian packages from the sources as Debian does (dpkg-buildpackage -b), checks
# them with lintian --pedantic, unpacks them into a throwaway root, and runs the window under
# Xvfb and the headless station from there. The window may map no file but the package's
# own and those of the packages its Depends bring in; the station package depends on no
# window library, and its purge removes the links of the stations an admin enabled.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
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

# Polls for a positive sign, at most $1 seconds.
wait_until() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# --- build: the tracked and new files of the tree, as a fresh clone would have them -----
# VARENDAL_PREBUILT_DEBS=DIR checks the packages an earlier build left in DIR instead.
if [ -n "${VARENDAL_PREBUILT_DEBS:-}" ]; then
  cp "$VARENDAL_PREBUILT_DEBS"/*.deb "$VARENDAL_PREBUILT_DEBS"/*.changes \
    "$VARENDAL_PREBUILT_DEBS"/*.buildinfo "$work"/
else
  mkdir "$work/src"
  if git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -co --exclude-standard -z) |
      (cd "$source_dir" && tar --null -T - -cf -) | tar -x -C "$work/src"
  else
    tar -C "$source_dir" --exclude=./build -cf - . | tar -x -C "$work/src"
  fi
  echo "building the packages"
  (cd "$work/src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -b -us -uc > "$work/build.log" 2>&1) || {
    tail -n 60 "$work/build.log"
    fail "dpkg-buildpackage failed"
  }
fi
changes=$(ls "$work"/varendal_*.changes)
deb=$(ls "$work"/varendal_*.deb)
station_deb=$(ls "$work"/varendal-station_*.deb)
sim_deb=$(ls "$work"/varendal-sim_*.deb)
for debug in varendal varendal-station varendal-sim; do
  ls "$work"/"$debug"-dbgsym_*.deb > /dev/null || fail "no $debug-dbgsym package"
done

# --- lintian: no error and no warning; info and pedantic are shown, and none may be left ---
# (It warns that it runs as root, as CI does; that line is not about the packages.)
lintian_rc=0
lintian_out=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$changes" 2>&1) ||
  lintian_rc=$?
lintian_out=$(grep -v '^running with root privileges is not recommended!$' <<< "$lintian_out" || true)
if [ $lintian_rc -ne 0 ] || [ -n "$lintian_out" ]; then
  echo "$lintian_out"
  fail "lintian --pedantic found something (status $lintian_rc)"
fi
echo "lintian --pedantic: clean"

# --- what the packages hold ---------------------------------------------------------------
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: varendal$' <<< "$info" || fail "not the varendal package"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in qt6-qpa-plugins 'fonts-noto-cjk | fonts-wqy-microhei' 'varendal-station (= 0.1.0)'; do
  [[ ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed: $depends"
done
# The station needs no display: what it links, nothing of the window.
station_depends=$(dpkg-deb -f "$station_deb" Depends)
for library in libqt6gui6 libqt6widgets6 libqt6charts6 libqt6opengl6 qt6-qpa-plugins fonts- libgl; do
  [[ " $station_depends" != *" $library"* ]] || fail "varendal-station depends on $library: $station_depends"
done
# The program's libraries and those of its modules, which dh_shlibdeps reads too.
for library in libqt6core6 libqt6serialport6 libqt6network6 libqt6httpserver6 libmosquitto1; do
  [[ " $station_depends" == *" $library"* ]] || fail "varendal-station's Depends lack $library: $station_depends"
done
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$station_deb" "$root"
dpkg-deb -x "$sim_deb" "$root"
rule=lib/udev/rules.d/60-varendal-ftdi-latency.rules
unit=lib/systemd/system/varendal-record@.service
examples=usr/share/doc/varendal-station/examples
modules=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/varendal
# Each file in the package that is for it.
for entry in varendal:usr/bin/varendal \
  varendal:usr/share/applications/io.varendal.Varendal.desktop \
  varendal:usr/share/metainfo/io.varendal.Varendal.metainfo.xml \
  varendal:usr/share/icons/hicolor/scalable/apps/varendal.svg \
  varendal:usr/share/doc/varendal/copyright varendal:usr/share/man/man1/varendal.1.gz \
  varendal:usr/share/bash-completion/completions/varendal \
  varendal-station:usr/bin/varendal-station varendal-station:usr/share/doc/varendal-station/copyright \
  varendal-station:$modules/varendal-page.so varendal-station:$modules/varendal-broker.so \
  varendal-station:usr/share/doc/varendal-station/README.Debian \
  varendal-station:$examples/station.conf.example varendal-station:$examples/grafana-dashboard.json \
  varendal-station:$examples/telegraf.conf varendal-station:usr/share/man/man1/varendal-station.1.gz \
  varendal-station:usr/share/bash-completion/completions/varendal-station \
  varendal-station:$rule varendal-station:$unit \
  varendal-sim:usr/bin/varendal-sim varendal-sim:usr/share/man/man1/varendal-sim.1.gz \
  varendal-sim:usr/share/bash-completion/completions/varendal-sim; do
  package=${entry%%:*}
  f=${entry#*:}
  listing=$(dpkg-deb -c "$(ls "$work/${package}_"*.deb)")
  grep -q " \./$f\( \|$\)" <<< "$listing" || fail "$package lacks $f"
done
# The rule sets the FTDI latency timer and leaves owner, group and mode to the system.
grep -q '^ACTION=="add", SUBSYSTEM=="usb-serial", DRIVERS=="ftdi_sio", ATTR{latency_timer}="1"$' \
  "$root/$rule" || fail "the udev rule does not set the latency timer"
if grep -v '^#' "$root/$rule" | grep -Eq 'OWNER|GROUP|MODE'; then
  fail "the udev rule changes owner, group or mode"
fi
# Installing reloads udev and systemd: the package's own maintainer scripts.
control=$work/control
dpkg-deb -e "$station_deb" "$control"
grep -q 'udevadm trigger --subsystem-match=usb-serial' "$control/postinst" ||
  fail "postinst does not apply the rule to adapters plugged in already"
grep -q 'systemctl --system daemon-reload' "$control/postinst" || fail "postinst does not reload systemd"
grep -q 'systemctl --system daemon-reload' "$control/postrm" || fail "postrm does not reload systemd"
grep -q "^ExecStart=/usr/bin/varendal-station --config /etc/varendal/%i.conf$" "$root/$unit" ||
  fail "the unit does not run the station file"
# Purging removes the links of the stations an admin enabled, and nothing else of /etc: run
# on a /etc/systemd/system of its own (a mount namespace) where one can be made.
if unshare -m true 2> /dev/null; then
  purge_rc=0
  purge_out=$(unshare -m sh -c '
    set -e
    mount -t tmpfs tmpfs /etc/systemd/system
    mkdir -p /etc/systemd/system/multi-user.target.wants /etc/systemd/system/varendal-record@north.service.d
    ln -s /lib/systemd/system/varendal-record@.service \
      /etc/systemd/system/multi-user.target.wants/varendal-record@north.service
    ln -s /lib/systemd/system/other.service /etc/systemd/system/multi-user.target.wants/other.service
    touch /etc/systemd/system/varendal-record@north.service.d/override.conf
    DPKG_MAINTSCRIPT_PACKAGE=varendal-station DPKG_MAINTSCRIPT_NAME=postrm sh "$1" purge
    cd /etc/systemd/system && find . | sort' sh "$control/postrm" 2>&1) || purge_rc=$?
  [ $purge_rc -eq 0 ] || fail "postrm purge failed: $purge_out"
  ! grep -q 'wants/varendal-record@north.service' <<< "$purge_out" ||
    fail "the purge left the station's enablement link: $purge_out"
  grep -q 'wants/other.service' <<< "$purge_out" || fail "the purge removed another unit's link"
  grep -q 'override.conf' <<< "$purge_out" || fail "the purge removed the admin's drop-in"
  echo "purge ok: the enablement links are gone"
else
  echo "purge run skipped: no mount namespace can be made here (needs root)"
fi
appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/io.varendal.Varendal.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
man_text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/varendal.1.gz" 2> "$work/man.err")
[ ! -s "$work/man.err" ] || fail "man varendal: $(cat "$work/man.err")"
grep -q 'STATION FILE' <<< "$man_text" || fail "man varendal has no STATION FILE section"
man_text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/varendal-station.1.gz" 2> "$work/man.err")
[ ! -s "$work/man.err" ] || fail "man varendal-station: $(cat "$work/man.err")"
for section in 'STATION FILE' 'MQTT TOPICS' METRICS 'HTTP API'; do
  grep -q "^$section\$" <<< "$man_text" || fail "man varendal-station has no $section section"
done
python3 -m json.tool "$root/$examples/grafana-dashboard.json" > /dev/null ||
  fail "the Grafana dashboard is no JSON"

program=$root/usr/bin/varendal
version=$("$program" --version)
[[ "$version" == "varendal 0.1.0" ]] || fail "varendal --version printed '$version'"
version=$("$root/usr/bin/varendal-station" --version)
[[ "$version" == "varendal 0.1.0" || "$version" == "varendal-station 0.1.0" ]] ||
  fail "varendal-station --version printed '$version'"
version=$("$root/usr/bin/varendal-sim" --version)
[[ "$version" == "varendal-sim 0.1.0" ]] || fail "varendal-sim --version printed '$version'"

# Runs a program with a bare environment: nothing of the build or of the test's shell. Only
# as "bare ... &": the background shell becomes the program, so $! is its pid.
bare() {
  exec env -i HOME="$work/home" PATH=/usr/bin:/bin LANG=C.UTF-8 ${DISPLAY:+DISPLAY=$DISPLAY} \
    ${XAUTHORITY:+XAUTHORITY=$XAUTHORITY} "$@"
}
mkdir -p "$work/home"

# --- the dependency closure of the package's Depends, among the installed packages -------
declare -A closure=()
declare -A provider=()
while read -r name provides; do
  for virtual in ${provides//,/ }; do
    [[ $virtual == \(* || $virtual == *\) || $virtual == '=' ]] || provider[$virtual]+=" $name"
  done
done < <(dpkg-query -W -f='${db:Status-Status} ${Package} ${Provides}\n' | sed -n 's/^installed //p')
# Adds the installed packages that a Depends field's text names, and theirs in turn.
add_closure() {
  local groups group alternatives alternative name names providers
  IFS=',' read -ra groups <<< "$1"
  for group in "${groups[@]}"; do
    IFS='|' read -ra alternatives <<< "$group"
    for alternative in "${alternatives[@]}"; do
      name=$(sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/[[:space:]]//g' <<< "$alternative")
      [ -n "$name" ] || continue
      names=()
      if dpkg-query -W -f='${db:Status-Status}' "$name" 2> /dev/null | grep -qx installed; then
        names+=("$name")
      fi
      read -ra providers <<< "${provider[$name]-}"
      names+=("${providers[@]}")
      for name in "${names[@]}"; do
        [ -z "${closure[$name]-}" ] || continue
        closure[$name]=1
        add_closure "$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$name")"
      done
    done
  done
}
add_closure "$depends"
# The essential packages are on every Debian system without being named.
add_closure "$(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" {printf "%s, ", $1}')"

# Opened by Qt's xcb plugin only when present (dlopen), for themed cursors; without them it
# draws the X server's own cursors.
declare -A optional=([libxcursor1]=1 [libxrender1]=1)

# The package that holds a file, also where the file is reached through /usr/lib but the
# package lists it under /lib.
owner() {
  local path=$1 found
  found=$(dpkg-query -S "$path" 2> /dev/null | head -n 1) ||
    found=$(dpkg-query -S "${path#/usr}" 2> /dev/null | head -n 1) || return 1
  sed -E 's/:.*//; s/, .*//; s/:[a-z0-9]+$//' <<< "${found%%: *}"
}

# --- the window under Xvfb, from the unpacked root ----------------------------------------
run_window() {
  local log=$work/window.log
  bare "$program" --simulate --log-dir "$work/logs" > "$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  # Up when the window is mapped: then the platform plugin and the fonts are loaded.
  wait_until 60 sh -c "xdotool search --onlyvisible --pid $pid > /dev/null 2>&1" || {
    cat "$log"
    fail "the window did not appear"
  }
  # The captions are Chinese: a font of fonts-noto-cjk or fonts-wqy-microhei draws them.
  wait_until 30 grep -Eq '/usr/share/fonts/.*(CJK|wqy)' "/proc/$pid/maps" || {
    cat "$log"
    fail "the window mapped no CJK font"
  }
  local maps=$work/window.maps
  awk '$6 ~ /^\// {print $6}' "/proc/$pid/maps" | sort -u > "$maps"
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  [ $rc -eq 0 ] || {
    cat "$log"
    fail "the window ended with status $rc after SIGTERM"
  }
  grep -q '/libqxcb\.so' "$maps" || fail "the window did not use the xcb platform plugin"
  local path package outside=()
  while read -r path; do
    case $path in "$root"/* | /dev/* | /memfd:* | /tmp/* | /var/cache/*) continue ;; esac
    package=$(owner "$path") || continue
    [ -n "${closure[$package]-}" ] || [ -n "${optional[$package]-}" ] ||
      outside+=("$path ($package)")
  done < "$maps"
  if [ ${#outside[@]} -gt 0 ]; then
    printf '  %s\n' "${outside[@]}"
    fail "the window used files of packages that its Depends do not bring in"
  fi
  echo "window ok: $(wc -l < "$maps") files mapped, all from the package and its dependencies"
}
if command -v Xvfb > /dev/null && command -v xdotool > /dev/null; then
  # A display of its own: Xvfb writes its number once it takes connections.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
  pids+=($!)
  wait_until 30 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(cat "$work/display")
  run_window
else
  echo "window run skipped: Xvfb or xdotool missing (scripts/setup installs them)"
fi

# --- the station, headless --------------------------------------------------------------
# A record's rows: the data lines after the header of every record file in $1.
record_rows() { cat "$1"/varendal-*-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9].csv 2> /dev/null | tail -n +2 | wc -l; }
has_rows() { [ "$(record_rows "$1")" -ge "$2" ]; }

run_station_options() {
  local record=$work/record log=$work/station.log
  bare "$program" --headless --simulate --record "$record" --station pkg > "$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  wait_until 60 has_rows "$record" 5 || {
    cat "$log"
    fail "the station recorded no rows"
  }
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  [ $rc -eq 0 ] || {
    cat "$log"
    fail "the station ended with status $rc after SIGTERM"
  }
  grep -q ',end' "$record"/varendal-pkg-*-events.csv || fail "the station's events lack the end"
  echo "station ok: $(record_rows "$record") rows"
}
run_station_options

# The station from a station file, as the unit runs it (varendal --headless --config FILE):
# the virtual sensor of varendal-sim on one line. It runs once the program has --config.
run_station_file() {
  if ! "$program" --help | grep -q -- '--config'; then
    echo "station file run skipped: this varendal has no --config yet"
    return
  fi
  local record=$work/station-record log=$work/station-file.log
  bare "$root/usr/bin/varendal-sim" --link "$work/sensor" > "$work/sim.out" 2>&1 &
  pids+=($!)
  wait_until 30 test -L "$work/sensor" || fail "varendal-sim made no device"
  cat > "$work/station.conf" << EOF
[station]
name = pkg-file
record = $record

[line.east]
port = $work/sensor
baud = 9600
speed = 5
address = 2
EOF
  bare "$program" --headless --config "$work/station.conf" > "$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  wait_until 60 has_rows "$record" 5 || {
    cat "$log"
    fail "the station file's station recorded no rows"
  }
  # varendal --headless became the station program of varendal-station, without the window's
  # libraries.
  grep -q "$root/usr/bin/varendal-station" "/proc/$pid/maps" || fail "varendal --headless did not run varendal-station"
  if grep -Eq 'libQt6(Gui|Widgets|Charts|OpenGL)' "/proc/$pid/maps"; then
    fail "the station mapped a window library: $(grep -Eo '[^/]*libQt6(Gui|Widgets|Charts|OpenGL)[^ ]*' "/proc/$pid/maps" | sort -u | paste -sd ' ')"
  fi
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  [ $rc -eq 0 ] || {
    cat "$log"
    fail "the station file's station ended with status $rc after SIGTERM"
  }
  echo "station file ok: $(record_rows "$record") rows"
}
run_station_file

# The page and the broker come as modules in the station's package: a run that asks for them
# loads them from there, and a run that does not maps none of their libraries.
run_station_modules() {
  local log=$work/station-modules.log
  local station=$root/usr/bin/varendal-station
  bare "$station" --simulate --record "$work/modules-record" --station pkg-modules \
    --http 127.0.0.1:0 --mqtt 127.0.0.1:1 > "$log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  wait_until 60 grep -q 'status page and metrics on http://127.0.0.1:' "$log" || {
    cat "$log"
    fail "the station with --http did not serve its page"
  }
  for module in varendal-page.so varendal-broker.so; do
    grep -q "$root/$modules/$module" "/proc/$pid/maps" || fail "the station did not load $module"
  done
  kill -TERM "$pid"
  wait "$pid" || fail "the station with the modules ended with status $? after SIGTERM"
  bare "$station" --simulate --record "$work/plain-record" --station pkg-plain > "$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  wait_until 60 has_rows "$work/plain-record" 2 || {
    cat "$log"
    fail "the station without modules recorded no rows"
  }
  if grep -Eq 'libQt6Network|libQt6HttpServer|libmosquitto|libssl|libcrypto|libsystemd' "/proc/$pid/maps"; then
    fail "a station without a page or a broker mapped: $(grep -Eo '[^/]*(libQt6Network|libQt6HttpServer|libmosquitto|libssl|libcrypto|libsystemd)[^ ]*' "/proc/$pid/maps" | sort -u | paste -sd ' ')"
  fi
  kill -TERM "$pid"
  wait "$pid" || fail "the station without modules ended with status $? after SIGTERM"
  echo "station modules ok: loaded from the package when asked for, else not at all"
}
run_station_modules

echo "package ok: $(basename "$deb") $(basename "$sim_deb")"
