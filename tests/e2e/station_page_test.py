#!/usr/bin/env python3
"""The status page of a real station in headless Chromium: `varendal --headless --simulate
--bus 1-4` with a record. Each card's curve holds its own sensor's points (every point the
page has is its sensor's record row: same n, address, time and angles), the page asks each
sensor by name and, after its first curve, only for the points after its last one, and
/api/status gives each sensor's last run and n as its last record row. Exits 77 (a skip)
only when Chromium, its driver or Selenium is missing.
"""

import argparse
import csv
import datetime
import glob
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "http"))
from status_page_test import SKIP, WAIT_S, missing_tools, start_browser, wait_until  # noqa: E402

ADDRESSES = [1, 2, 3, 4]
STATION = "page-e2e"


def ms_of(text):
    when = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")
    return int(when.replace(tzinfo=datetime.timezone.utc).timestamp() * 1000 + 0.5)


def start_station(program, record):
    process = subprocess.Popen(
        [program, "--headless", "--simulate", "--bus", "1-4", "--http", "127.0.0.1:0",
         "--record", record, "--station", STATION],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        found = re.search(r"status page and metrics on (http://\S+/)", line)
        if found:
            return process, found.group(1)
    process.wait()
    raise AssertionError(f"the station did not start (status {process.returncode})")


def stop_station(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    process.stderr.read()
    return process.returncode


def read_record(record):
    """Rows by n, and the run the events file's start names."""
    rows = {}
    for path in glob.glob(os.path.join(record, f"varendal-{STATION}-*.csv")):
        if path.endswith("-events.csv"):
            continue
        with open(path, newline="") as file:
            for row in csv.DictReader(file):
                rows[int(row["n"])] = {"address": int(row["address"]), "ms": ms_of(row["time_utc"]),
                                       "x": round(float(row["x_deg"]) * 100),
                                       "y": round(float(row["y_deg"]) * 100)}
    runs = set()
    for path in glob.glob(os.path.join(record, f"varendal-{STATION}-*-events.csv")):
        with open(path, newline="") as file:
            for row in csv.DictReader(file):
                if row["event"] == "start":
                    runs.add(int(re.search(r"run (\d+)", row["detail"]).group(1)))
    assert len(runs) == 1, runs
    return rows, runs.pop()


def curves(browser):
    """Each card's curve as the page keeps it, by the card's address."""
    return browser.execute_script(
        "const out = {};"
        "for (const c of document.querySelectorAll('.card'))"
        "  out[c.dataset.address] = {sensor: c.dataset.sensor, curve: c.curve || null};"
        "return out;")


def check_curves(shown, rows):
    by_address = {}
    for n, row in rows.items():
        by_address.setdefault(row["address"], {})[row["ms"]] = n
    for address in ADDRESSES:
        curve = shown[str(address)]["curve"]
        assert curve, f"no curve on the card of address {address}"
        numbered = 0
        for t, x, y, n in zip(curve["t"], curve["x"], curve["y"], curve["n"]):
            if n is None:
                # A thinned point: its time is one of this sensor's rows.
                assert int(t) in by_address[address], (address, t)
                continue
            numbered += 1
            row = rows.get(int(n))
            assert row, f"card {address}: n {n} is in no record row"
            assert row["address"] == address, f"card {address} holds n {n} of address {row['address']}"
            assert (row["ms"], row["x"], row["y"]) == (int(t), round(x * 100), round(y * 100)), \
                (address, n, row, t, x, y)
        assert numbered > 0, f"card {address}: no point of its own"


def check_requests(browser, status, shown):
    """The whole curves once, then with each /api/status only the points after the last."""
    asked = browser.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name)"
        ".filter(n => n.includes('/api/'));")

    def query(url):
        return dict(p.split("=", 1) for p in url.split("?", 1)[1].split("&")) if "?" in url else {}

    recent = [query(u) for u in asked if "/api/recent" in u]
    statuses = [query(u) for u in asked if "/api/status" in u]
    assert recent == [{}], recent
    assert statuses[0] == {}, statuses[0]
    assert all(list(q) == ["after"] for q in statuses[1:]), statuses
    afters = [int(q["after"]) for q in statuses[1:]]
    assert len(afters) >= 2 and afters == sorted(afters) and afters[-1] > afters[0], afters
    # Each card is its sensor's by name.
    for sensor in status["sensors"]:
        assert shown[str(sensor["address"])]["sensor"] == sensor["sensor"], (sensor, shown)
    print(f"the page asked the whole curves once, then {len(afters)} times /api/status with only "
          f"the points after its last (n {afters[0]} .. {afters[-1]})")


def check_status(status, rows, run):
    assert status["run"] == run, (status["run"], run)
    now = ms_of(status["now"])
    for sensor in status["sensors"]:
        last = sensor["last"]
        assert last, sensor
        assert last["run"] == run, last
        row = rows[int(last["n"])]
        assert row["address"] == sensor["address"], (sensor["sensor"], last, row)
        assert (row["ms"], row["x"], row["y"]) == \
            (ms_of(last["t"]), round(last["x"] * 100), round(last["y"] * 100)), (last, row)
        # No later row of this sensor was read well before the answer: it was the last one.
        later = [r for n, r in rows.items()
                 if n > last["n"] and r["address"] == sensor["address"] and r["ms"] < now - 20]
        assert not later, (sensor["sensor"], last, later[:1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="the varendal program")
    args = parser.parse_args()
    missing = missing_tools()
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (apt-get install chromium "
              "chromium-driver python3-selenium)")
        return SKIP

    with tempfile.TemporaryDirectory() as work:
        record = os.path.join(work, "record")
        process, url = start_station(args.program, record)
        try:
            with tempfile.TemporaryDirectory() as profile:
                browser = start_browser(profile)
                try:
                    browser.get(url)
                    browser.execute_script("performance.setResourceTimingBufferSize(100000)")
                    wait_until(browser, lambda: len(browser.find_elements("css selector", ".card")) == 4,
                               "four cards")
                    # Each curve has grown by the page's own questions after its first.
                    wait_until(browser, lambda: all(
                        c["curve"] and sum(n is not None for n in c["curve"]["n"]) >= 40
                        for c in curves(browser).values()), "forty numbered points on each curve")
                    shown = curves(browser)
                    with urllib.request.urlopen(url + "api/status", timeout=WAIT_S) as reply:
                        status = json.load(reply)
                    check_requests(browser, status, shown)
                finally:
                    browser.quit()
        finally:
            code = stop_station(process)
        assert code == 0, f"the station ended with status {code}"
        rows, run = read_record(record)
        # The sensors sway on their own, so a card showing another's curve would be seen.
        series = {a: [r["x"] for _, r in sorted(rows.items()) if r["address"] == a] for a in ADDRESSES}
        for a in ADDRESSES:
            for b in ADDRESSES:
                if a < b:
                    gaps = [abs(p - q) for p, q in zip(series[a], series[b])]
                    assert sum(gaps) / len(gaps) > 100, (a, b)  # a degree apart on the mean
        assert sorted(shown) == [str(a) for a in ADDRESSES], sorted(shown)
        check_curves(shown, rows)
        check_status(status, rows, run)
        print(f"{len(rows)} record rows; every point on each of the 4 cards is its sensor's row; "
              "/api/status's last run and n are each sensor's last row")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as error:
        print(f"FAILED: {error}")
        sys.exit(1)
