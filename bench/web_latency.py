#!/usr/bin/env python3
"""How long a change made by another client takes to show on an open page of the web remote:
a raw protocol client sets the volume, and the page, in headless Chromium, notes the wall-clock
moment its volume caption changes. Reported from the client's send and from the moment the
service's echo reached that client (the same moment it went to SonvexWeb). Goal: 100 ms.
Then 10 000 folders: how long the page takes to take in a new folder list, and to narrow it to
a search.

    /usr/bin/python3 bench/web_latency.py [BUILD_DIR] [CHANGES]    (default build-web, 100)
"""

import os
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-web"))
CHANGES = int(sys.argv[2]) if len(sys.argv) > 2 else 100
os.environ.setdefault("SONVEX_SERVER", os.path.join(BUILD, "server", "SonvexServer"))
os.environ.setdefault("SONVEX_WEB", os.path.join(BUILD, "web", "SonvexWeb"))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

import browser_test as fixture  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

# Notes the wall-clock time of every change of the volume caption.
WATCH = """
window.volumeMarks = [];
new MutationObserver(() => window.volumeMarks.push(performance.timeOrigin + performance.now()))
  .observe(document.getElementById("volumeText"), {childList: true, characterData: true, subtree: true});
"""


def main():
    shop = fixture.Shop()
    remote = fixture.Remote(shop.port)
    downloads = tempfile.TemporaryDirectory()
    driver = fixture.chromium(downloads.name)
    try:
        driver.get(remote.url)
        fixture.wait_for(driver.find_element(By.ID, "pin").is_displayed, 15, "sign-in form")
        driver.find_element(By.ID, "pin").send_keys(fixture.PIN)
        driver.find_element(By.ID, "enter").click()
        fixture.wait_for(lambda: driver.find_element(By.ID, "link").text == "состояние: подключено",
                         15, "connected page")
        driver.execute_script(WATCH)
        client = fixture.LineClient(shop.port)
        client.sock.settimeout(10)
        pending = b""
        from_send, from_echo = [], []
        for i in range(CHANGES):
            # Whole percent steps, so that each change also changes the caption.
            volume = 655 * (10 + i % 80) + 1
            sent = time.time()
            client.send(f"vol {volume}")
            while f"vol {volume}\r\n".encode() not in pending:
                pending += client.sock.recv(4096)
            echoed = time.time()
            pending = b""
            marks = fixture.wait_for(lambda: driver.execute_script(
                "return window.volumeMarks.splice(0)"), 10, "the page's change")
            shown = marks[-1] / 1000.0
            from_send.append((shown - sent) * 1000)
            from_echo.append((shown - echoed) * 1000)
            time.sleep(0.35)  # the service takes a command per 300 ms cycle

        for n in range(10000):
            os.mkdir(os.path.join(shop.dir, "music", f"Folder {n:05d}"))
        more = driver.find_element(By.ID, "folderMore")
        sent = time.time()
        client.send("frf ")
        fixture.wait_for(lambda: more.text == "показано 200 из 10002, уточните поиск", 60, "10 000 folders")
        listed = (time.time() - sent) * 1000
        # The search box as typed: the list follows after its 80 ms pause, then redraws.
        searched = driver.execute_script("""
            const box = document.getElementById("folderSearch");
            const list = document.getElementById("folderList");
            return new Promise((done) => {
              const start = performance.now();
              new MutationObserver(() => done(performance.now() - start)).observe(list, {childList: true});
              box.value = "Folder 0999";
              box.dispatchEvent(new Event("input"));
            });""")
        count = len(driver.find_elements(By.CSS_SELECTOR, "#folderList li"))
        client.close()
    finally:
        driver.quit()
        downloads.cleanup()
        remote.close()
        shop.close()
    for name, values in (("from the client's send", from_send), ("from the service's echo", from_echo)):
        values.sort()
        print(f"page shows another client's change, {name}: median {statistics.median(values):.1f} ms, "
              f"p95 {values[int(len(values) * 0.95) - 1]:.1f} ms, max {values[-1]:.1f} ms "
              f"({len(values)} changes; goal 100 ms)")
    print(f"10 000 folders: list taken in and drawn {listed:.0f} ms after frf was sent; a search "
          f"narrowed it to {count} in {searched:.0f} ms, of which 80 ms is the typing pause")


if __name__ == "__main__":
    main()
