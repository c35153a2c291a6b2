#!/usr/bin/env python3
"""The status page in a real browser: headless Chromium driven by Selenium against a station.

The cards show the sensors' addresses, the values move, a muted sensor turns grey, a raised
alarm colours its card, and the page fits a 360 px wide phone screen. Screenshots go to
--screenshots DIR (status-page.png, status-page-phone.png). Exits 77 (a skip) only when
Chromium, its driver or Selenium is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
WAIT_S = 30  # the longest wait for any sign; a slow machine only takes longer


def missing_tools():
    missing = []
    if not (shutil.which("chromium") or shutil.which("chromium-browser")):
        missing.append("chromium")
    if not shutil.which("chromedriver") and not os.path.exists("/usr/bin/chromedriver"):
        missing.append("chromium-driver")
    try:
        import selenium  # noqa: F401
    except ImportError:
        missing.append("python3-selenium")
    return missing


class Station:
    """The station the page is shown for. Only start_station() knows how it is launched:
    pointing the test at a real station is a change there alone."""

    def __init__(self, process, base_url):
        self.process = process
        self.base_url = base_url

    def tell(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "done " + line:
            raise AssertionError(f"the station did not take {line!r}: {answer!r}")

    def stop(self):
        """Asks the station to end; its exit status (a sanitizer's finding shows there)."""
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=WAIT_S)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def start_station(demo):
    process = subprocess.Popen([demo, "--listen", "127.0.0.1:0", "--stale-s", "3"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    first = process.stdout.readline().strip()
    prefix = "listening on "
    if not first.startswith(prefix):
        process.kill()
        raise AssertionError(f"the station did not start: {first!r}")
    return Station(process, "http://" + first[len(prefix):] + "/")


def start_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or shutil.which("chromium-browser")
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 "--window-size=1280,900"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox as root
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


def wait_until(browser, condition, what):
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import WebDriverWait

    try:
        return WebDriverWait(browser, WAIT_S, poll_frequency=0.1).until(lambda _: condition())
    except TimeoutException:
        raise AssertionError(f"timed out waiting for {what}") from None


def card(browser, index):
    return browser.find_element("css selector", f'.card[data-index="{index}"]')


def style(browser, element, name):
    return browser.execute_script("return getComputedStyle(arguments[0])[arguments[1]]", element, name)


def check_page(browser, station, shots):
    browser.get(station.base_url)
    wait_until(browser, lambda: len(browser.find_elements("css selector", ".card .x")) == 4 and
               all(e.text not in ("", "–") for e in browser.find_elements("css selector", ".card .x")),
               "four cards with values")

    addresses = sorted(int(c.get_attribute("data-address"))
                       for c in browser.find_elements("css selector", ".card"))
    assert addresses == [1, 2, 5, 7], addresses
    assert "address 2" in card(browser, 0).find_element("css selector", ".where").text
    assert "demo-station" in browser.find_element("id", "station").text

    first = card(browser, 0).find_element("css selector", ".x").text
    wait_until(browser, lambda: card(browser, 0).find_element("css selector", ".x").text != first,
               "X of the first sensor to change")

    normal_background = style(browser, card(browser, 2), "backgroundColor")
    muted_at = time.monotonic()
    station.tell("mute 2")
    wait_until(browser, lambda: "stale" in card(browser, 2).get_attribute("class"),
               "the muted sensor to grey")
    print(f"the muted sensor greyed {time.monotonic() - muted_at:.1f} s after it fell silent "
          "(stale limit 3 s)")
    # The grey comes in by a transition, which starts from the normal colour.
    wait_until(browser, lambda: style(browser, card(browser, 2), "backgroundColor") !=
               normal_background, "the muted card's colour to change")
    assert "stale" not in card(browser, 0).get_attribute("class")

    station.tell("alarm 1 x")
    wait_until(browser, lambda: "alarm" in card(browser, 1).get_attribute("class"),
               "the alarm to colour its card")
    # Wait for the colour's transition to end before looking at it.
    wait_until(browser, lambda: style(browser, card(browser, 1), "backgroundColor") ==
               "rgb(251, 233, 231)", "the alarm's colour")
    assert "x over limit" in card(browser, 1).find_element("css selector", ".alarms").text
    wait_until(browser, lambda: style(browser, card(browser, 2), "backgroundColor") ==
               "rgb(230, 232, 235)", "the grey of the muted card")

    # Curves drawn: some pixel of the first canvas is not blank.
    wait_until(browser, lambda: browser.execute_script(
        "const c = document.querySelector('.card[data-index=\"0\"] canvas');"
        "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "for (let i = 3; i < d.length; i += 4) if (d[i] > 0) return true; return false;"),
        "the first curve")
    browser.save_screenshot(os.path.join(shots, "status-page.png"))

    # A 360 px phone: nothing wider than the screen.
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 360, "height": 1400, "deviceScaleFactor": 1, "mobile": True})
    browser.refresh()
    wait_until(browser, lambda: len(browser.find_elements("css selector", ".card .x")) == 4,
               "the cards on the phone")
    wait_until(browser, lambda: "stale" in card(browser, 2).get_attribute("class"),
               "the muted sensor grey on the phone")
    overflow = browser.execute_script(
        "const w = document.documentElement.clientWidth;"
        "const wide = [...document.querySelectorAll('body *')]"
        "  .filter(e => e.getBoundingClientRect().right > w + 0.5).map(e => e.className || e.tagName);"
        "return [w, document.documentElement.scrollWidth, wide];")
    width, scroll_width, wide = overflow
    assert width == 360, overflow
    assert scroll_width <= width and not wide, overflow
    time.sleep(0.4)  # let the last colour transition settle for the picture only
    browser.save_screenshot(os.path.join(shots, "status-page-phone.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True, help="the station stand-in program")
    parser.add_argument("--screenshots", required=True, help="where the screenshots go")
    args = parser.parse_args()

    missing = missing_tools()
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (apt-get install chromium "
              "chromium-driver python3-selenium)")
        return SKIP

    os.makedirs(args.screenshots, exist_ok=True)
    station = start_station(args.demo)
    try:
        with tempfile.TemporaryDirectory() as profile:
            browser = start_browser(profile)
            try:
                check_page(browser, station, args.screenshots)
            finally:
                browser.quit()
        status = station.stop()
        if status != 0:
            raise AssertionError(f"the station ended with status {status}")
    except AssertionError as error:
        station.stop()
        print(f"FAILED: {error}")
        print("0 passed, 1 failed")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
