#!/usr/bin/env python3
"""The status page kept open in headless Chromium for station_bench, as a person leaves it open.

    page_viewer.py URL

Prints "showing N cards" once every card has a value, then keeps the page open until stdin
ends; then prints "asked A /api/status, R /api/recent" (what the page asked of the station
while open) and exits 0. Exits 77 when Chromium, its driver or Selenium is missing.
"""

import os
import shutil
import sys
import tempfile
import time

SKIP = 77
WAIT_S = 30


def main():
    url = sys.argv[1]
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("python3-selenium is not installed", flush=True)
        return SKIP
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not chromium or not os.path.exists(driver):
        print("chromium or chromium-driver is not installed", flush=True)
        return SKIP
    with tempfile.TemporaryDirectory() as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}", "--window-size=1280,900"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        browser = webdriver.Chrome(service=Service(executable_path=driver), options=options)
        try:
            browser.get(url)
            browser.execute_script("performance.setResourceTimingBufferSize(1000000)")
            deadline = time.monotonic() + WAIT_S
            while True:
                values = [e.text for e in browser.find_elements("css selector", ".card .x")]
                if values and all(v not in ("", "–") for v in values):
                    break
                if time.monotonic() > deadline:
                    print("the page showed no values", flush=True)
                    return 1
                time.sleep(0.2)
            print(f"showing {len(values)} cards", flush=True)
            sys.stdin.read()
            asked = browser.execute_script(
                "return performance.getEntriesByType('resource').map(e => e.name);")
            status = sum("/api/status" in a for a in asked)
            recent = sum("/api/recent" in a for a in asked)
            print(f"asked {status} /api/status, {recent} /api/recent", flush=True)
        finally:
            browser.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
