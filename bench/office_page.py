#!/usr/bin/env python3
"""The office page with 1000 shops: simulated links (FleetSimulator, as in FleetBench) on a
Mosquitto of its own, the real SonvexOffice and its page in headless Chromium. Measured:
the time from opening the page to a complete table (the page's "table-complete" mark on the
browser's performance timeline, from the navigation's start), the page's own work to apply a
burst of 1000 status updates (every shop's track changes on one "next" to the group "all": the
sum of the page's "shops-apply" and "shops-draw" measures), and the office's resident memory.
Goals: 1 s, 100 ms, 100 MiB.

    /usr/bin/python3 bench/office_page.py [BUILD_DIR] [RUNS]    (default build-bench, 5)

BUILD_DIR is a Release tree configured with -DSONVEX_BENCH=ON, with the targets SonvexOffice
and FleetSimulator built (SONVEX_FLEET_SIMULATOR names another FleetSimulator: the load only).
"""

import getpass
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
SHOPS = int(os.environ.get("SONVEX_OFFICE_SHOPS", "1000"))
PER_PROCESS = 250  # libmosquitto's select() takes no descriptor past 1023
os.environ.setdefault("SONVEX_OFFICE", os.path.join(BUILD, "office", "SonvexOffice"))
for name in ("SONVEX_SERVER", "SONVEX_LINK"):
    os.environ.setdefault(name, "")  # the fixtures' shops are not used here
sys.path.insert(0, os.path.join(ROOT, "tests", "office"))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

import office_browser_test as fixture  # noqa: E402
from browser_test import chromium, wait_for  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SIMULATOR = os.environ.get("SONVEX_FLEET_SIMULATOR",
                           os.path.join(BUILD, "bench", "FleetSimulator"))


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmRSS")


FIRST_TRACK = "return document.querySelector('#rows td.track').textContent"


def rows_showing(driver, track):
    return driver.execute_script(
        "return [...document.querySelectorAll('#rows td.track')]"
        ".filter((c) => c.textContent === arguments[0]).length", track)


class Broker(fixture.Broker):
    """The test's Mosquitto with the queue a reader of a whole chain needs: at QoS 1 Mosquitto
    keeps 1000 messages a client has not taken and drops the rest, and a burst to the office is
    1000 statuses and 1000 results."""

    def __init__(self):
        self.root = tempfile.TemporaryDirectory()
        self.port = fixture.free_port()
        config = os.path.join(self.root.name, "mosquitto.conf")
        with open(config, "w") as out:
            out.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                      f"max_queued_messages 10000\nuser {getpass.getuser()}\n")
        self.process = subprocess.Popen(["mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: fixture.port_open(self.port), 30, "broker port")


def main():
    broker = Broker()
    simulators = [subprocess.Popen([SIMULATOR, str(broker.port), str(first),
                                    str(min(PER_PROCESS, SHOPS - first))])
                  for first in range(0, SHOPS, PER_PROCESS)]
    office = fixture.Office(broker.port)
    downloads = tempfile.TemporaryDirectory()
    driver = chromium(downloads.name)
    driver.set_window_size(1280, 900)
    tables, bursts, draws = [], [], []
    try:
        driver.get(office.url)
        wait_for(driver.find_element(By.ID, "user").is_displayed, 15, "sign-in form")
        driver.find_element(By.ID, "user").send_keys("ann")
        driver.find_element(By.ID, "password").send_keys(fixture.PASSWORDS["ann"])
        driver.find_element(By.ID, "enter").click()
        count = lambda: driver.find_element(By.ID, "count").text  # noqa: E731
        whole = f"показано {SHOPS} из {SHOPS}"
        wait_for(lambda: count() == whole, 120, f"all shops in the office (shows {count()})")
        for run in range(RUNS):
            # Opening the page: from the navigation's start to the first whole table drawn.
            driver.get(office.url)
            wait_for(lambda: driver.execute_script(
                "return performance.getEntriesByName('table-complete').length") == 1, 30,
                "table-complete")
            assert count() == whole, count()
            tables.append(driver.execute_script(
                "return performance.getEntriesByName('table-complete')[0].startTime"))
            # A burst: every shop reports its next track at once.
            track = f"{run + 2:02d} Morning Coffee.mp3"
            since = driver.execute_script("return performance.now()")
            command = json.dumps({"id": str(uuid.uuid4()), "op": "next"})
            subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1",
                            "-t", "sonvex/v1/groups/all/cmd", "-m", command], check=True,
                           timeout=30)
            wait_for(lambda: rows_showing(driver, track) == SHOPS, 60,
                     f"every row at {track} (shows {rows_showing(driver, track)}, first "
                     f"{driver.execute_script(FIRST_TRACK)})")
            time.sleep(0.5)  # any last frame drawn; the sum counts work only, not this wait
            work = driver.execute_script(
                "const since = arguments[0];"
                "const of = (name) => performance.getEntriesByName(name)"
                "  .filter((e) => e.startTime >= since);"
                "return [of('shops-apply'), of('shops-draw')]"
                "  .map((list) => list.reduce((sum, e) => sum + e.duration, 0))"
                "  .concat([of('shops-apply').length]);", since)
            bursts.append(work[0] + work[1])
            draws.append(work[2])
        rss = resident_mib(office.process.pid)
    finally:
        driver.quit()
        downloads.cleanup()
        office.close()
        for simulator in simulators:
            simulator.terminate()
        for simulator in simulators:
            simulator.wait(30)
        broker.close()

    def line(name, values, unit, goal):
        print(f"{name:<38} median {statistics.median(values):8.1f} {unit}  min "
              f"{min(values):8.1f}  max {max(values):8.1f}  goal {goal}")
    print(f"office page, {SHOPS} shops, {RUNS} runs")
    line("open page to complete table", tables, "ms", "1000 ms")
    line("page work for 1000 status updates", bursts, "ms", "100 ms")
    line("messages the burst came in", draws, "", "-")
    print(f"{'office resident memory':<38} {rss:8.1f} MiB   goal 100 MiB")


if __name__ == "__main__":
    main()
