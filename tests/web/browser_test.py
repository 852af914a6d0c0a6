#!/usr/bin/env python3
"""The web remote's page in real headless Chromium, driven through chromedriver, against the
real SonvexServer and SonvexWeb on 127.0.0.1. Screenshots at phone and desktop width go to
$SONVEX_SCREENSHOTS."""

import datetime
import http.server
import math
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import wave

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

SERVER = os.environ["SONVEX_SERVER"]
WEB = os.environ["SONVEX_WEB"]
SHOTS = os.environ.get("SONVEX_SCREENSHOTS") or tempfile.mkdtemp()
PIN = "7531"
PHONE = (390, 844)
DESKTOP = (1280, 900)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, timeout=15.0, what="condition"):
    """Polls until the condition gives something true; fails the test at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except StaleElementReferenceException:
            value = None  # the page redrew the element meanwhile: look again
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {timeout} s")
        time.sleep(0.02)


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def write_wav(path, seconds=120, rate=4000):
    # Silence longer than the whole run, so no track ends on its own.
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"\0\0" * rate * seconds)


def write_stream_url(folder, url):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "stream.url"), "w") as file:
        file.write(url + "\n")


class ToneServer:
    """An internet radio of the test's own on 127.0.0.1: an endless 440 Hz tone as WAV over
    HTTP, sent at the pace it plays. `seconds`: the most sound one listener has been sent."""

    RATE = 22050
    CHUNK = 0.1  # seconds of sound in one write

    def __init__(self):
        self.seconds = 0.0
        self.gone = threading.Event()
        radio = self

        class Listener(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "audio/x-wav")
                self.end_headers()
                radio.play(self.wfile)

            def log_message(self, *args):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Listener)
        self.http.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.http.server_address[1]}/radio.wav"
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def play(self, out):
        frames = int(self.RATE * self.CHUNK)
        # A whole number of periods in a chunk: the chunks join without a click.
        chunk = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / self.RATE)))
                         for n in range(frames))
        # The largest sizes the header can hold: a stream without an end.
        out.write(b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVEfmt "
                  + struct.pack("<IHHIIHH", 16, 1, 1, self.RATE, self.RATE * 2, 2, 16)
                  + b"data" + struct.pack("<I", 0xFFFFFFFF - 36))
        start = time.monotonic()
        sent = 0
        try:
            while not self.gone.is_set():
                # A second ahead of the clock, as a radio's burst lets a player start at once.
                if sent * self.CHUNK < time.monotonic() - start + 1:
                    out.write(chunk)
                    sent += 1
                    self.seconds = max(self.seconds, sent * self.CHUNK)
                else:
                    self.gone.wait(self.CHUNK / 4)
        except OSError:
            pass  # the listener hung up

    def stop(self):
        """Gone, as a radio whose source went away: listeners cut off, every new one refused."""
        if not self.gone.is_set():
            self.gone.set()
            self.http.shutdown()
            self.http.server_close()


def child_environment():
    env = dict(os.environ)
    env.pop("NOTIFY_SOCKET", None)
    return env


class Shop:
    """The real service in an application directory of its own (or `directory`, a zone's):
    folder Demo playing ("01 First.wav", "02 Second.wav"), Jazz ("01 Blue.wav", "02 Green.wav"),
    at `volume`;
    with `announcements`, the sections of an "Announcements.ini" and 3 s messages
    "announcements/jingle.wav" and "announcements/offer.wav" (the service takes no announcement
    whose file is missing); with `streams`, a stream folder for each name, its "stream.url"
    holding the URL given; `playing` the folder it starts with, `extra` more lines of [MAIN]."""

    def __init__(self, announcements=None, output="fakesink sync=true", directory=None,
                 volume=30000, streams=None, playing="Demo", extra=""):
        self.root = None if directory else tempfile.TemporaryDirectory()
        self.dir = directory or self.root.name
        os.makedirs(self.dir, exist_ok=True)
        self.port = free_port()
        # Written last, under its own name: a zone is listed once its settings.ini is there.
        for name in ("SheduleDay", "SheduleFrom", "SheduleTo", "SheduleFolders"):
            open(os.path.join(self.dir, name + ".ini"), "w").close()
        for folder, tracks in {"Demo": ["01 First.wav", "02 Second.wav"],
                               "Jazz": ["01 Blue.wav", "02 Green.wav"]}.items():
            os.makedirs(os.path.join(self.dir, "music", folder))
            for track in tracks:
                write_wav(os.path.join(self.dir, "music", folder, track))
                if streams:
                    # A stream that falls at the start lists its fallback folder at once, and
                    # the service leaves out files written within the last seconds.
                    hour_ago = time.time() - 3600
                    os.utime(os.path.join(self.dir, "music", folder, track), (hour_ago, hour_ago))
        for folder, url in (streams or {}).items():
            write_stream_url(os.path.join(self.dir, "music", folder), url)
        if announcements:
            with open(os.path.join(self.dir, "Announcements.ini"), "w", newline="") as ini:
                ini.write(announcements)
            os.makedirs(os.path.join(self.dir, "announcements"))
            for message in ("jingle.wav", "offer.wav"):
                write_wav(os.path.join(self.dir, "announcements", message), seconds=3)
        with open(os.path.join(self.dir, "settings.tmp"), "w", newline="") as settings:
            settings.write(f"[MAIN]\r\nport={self.port}\r\nfolder={playing}\r\nvolume={volume}\r\n"
                           f"output={output}\r\n{extra}")
        os.rename(os.path.join(self.dir, "settings.tmp"), os.path.join(self.dir, "settings.ini"))
        self.process = None
        self.start()

    def start(self):
        self.err = open(os.path.join(self.dir, "server.err"), "ab")
        self.process = subprocess.Popen([SERVER, "--dir", self.dir], stdout=self.err,
                                        stderr=self.err, env=child_environment())
        try:
            wait_for(lambda: port_open(self.port), 30, "service port")
        except AssertionError as failure:
            # The folder goes with the test: what the service said must be in the report.
            raise AssertionError(f"{failure}; port {self.port}, running:"
                                 f" {self.process.poll() is None}, log: {self.log()[-8:]}")

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        self.err.close()

    def log(self):
        try:
            with open(os.path.join(self.dir, "log.txt"), encoding="utf-8", errors="replace") as log:
                return [line.rstrip("\r\n").split("   ", 1)[-1] for line in log]
        except FileNotFoundError:
            return []

    def commands(self):
        mark = "поступила команда:"
        return [m[len(mark):m.rfind(" ip:")] for m in self.log() if m.startswith(mark)]

    def close(self):
        if self.process.returncode is None:
            self.stop()
        if self.root:
            self.root.cleanup()


class LoggedProgram:
    """A program the test started in a temporary directory of its own (`root`), writing to the
    file `err_path` (open as `err`)."""

    def close(self):
        """Stops it and removes its directory; its exit status and what it wrote."""
        self.process.terminate()
        status = self.process.wait(30)
        self.err.close()
        with open(self.err_path, encoding="utf-8", errors="replace") as err:
            text = err.read()
        self.root.cleanup()
        return status, text


class Remote(LoggedProgram):
    """SonvexWeb on a free port of 127.0.0.1 with a PIN, and the zones under `zones` (none
    unless given: the machine's own never count)."""

    def __init__(self, service_port, zones=None, settings=""):
        self.root = tempfile.TemporaryDirectory()
        self.port = free_port()
        self.zones = zones or os.path.join(self.root.name, "zones")
        with open(os.path.join(self.root.name, "web.ini"), "w", newline="") as ini:
            ini.write(f"[MAIN]\r\nport={service_port}\r\nlisten=127.0.0.1\r\n"
                      f"listenport={self.port}\r\npin={PIN}\r\n{settings}")
        self.err_path = os.path.join(self.root.name, "web.err")
        self.err = open(self.err_path, "wb")
        self.start()
        self.url = f"http://127.0.0.1:{self.port}/"

    def start(self):
        env = child_environment()
        env["SONVEX_ZONES"] = self.zones
        self.process = subprocess.Popen([WEB, "--dir", self.root.name], stdout=self.err,
                                        stderr=self.err, env=env)
        wait_for(lambda: port_open(self.port), 30, "web port")

    def restart(self):
        self.process.terminate()
        assert self.process.wait(30) == 0
        self.start()


def chromium(downloads):
    options = webdriver.ChromeOptions()
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                     "--user-data-dir=" + tempfile.mkdtemp(prefix="sonvex-chromium-")):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_window_size(*PHONE)
    # Headless Chromium saves nothing unless told where.
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


class LineClient:
    """Another client of the service, as the desktop client would be."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)

    def send(self, line):
        self.sock.sendall(line.encode("utf-8") + b"\r\n")

    def close(self):
        self.sock.close()


class Browsing:
    """The service, the remote and Chromium for one class of tests, and what they share."""

    announcements = None
    output = "fakesink sync=true"

    @classmethod
    def start_services(cls):
        """The service and the remote; a class with other services starts its own."""
        cls.shop = Shop(cls.announcements, cls.output)
        cls.remote = Remote(cls.shop.port)

    @classmethod
    def stop_services(cls):
        cls.shop.close()

    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.start_services()
        cls.downloads = tempfile.TemporaryDirectory()
        cls.driver = chromium(cls.downloads.name)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.downloads.cleanup()
        status, err = cls.remote.close()
        cls.stop_services()
        # The remote ends cleanly on SIGTERM and never logs its PIN.
        assert status == 0, f"status {status}: {err}"
        assert PIN not in err, err

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def wait_text(self, element_id, expected, timeout=15.0):
        wait_for(lambda: self.text(element_id) == expected, timeout,
                 f"{element_id} showing {expected!r} (shows {self.text(element_id)!r})")

    def wait_command(self, command, timeout=15.0):
        wait_for(lambda: command in self.shop.commands(), timeout, f"command {command!r}")

    def signed_in(self):
        """The page loaded and signed in, showing a connected service."""
        driver = self.driver
        driver.get(self.remote.url)
        pin = driver.find_element(By.ID, "pin")
        wait_for(pin.is_displayed, 15, "sign-in form")
        pin.send_keys(PIN)
        driver.find_element(By.ID, "enter").click()
        self.wait_text("link", "состояние: подключено")

    def setUp(self):
        self.driver.set_window_size(*PHONE)
        link = self.driver.find_elements(By.ID, "link")
        if not link or link[0].text != "состояние: подключено":
            self.signed_in()

    def click(self, element):
        # Into the middle of the screen, clear of the page's sticky header.
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
        element.click()

    def displayed(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_displayed()


class Page(Browsing, unittest.TestCase):
    def test_1_sign_in_shows_the_state(self):
        self.driver.delete_all_cookies()
        self.signed_in()
        self.wait_text("status", "играет")
        wait_for(lambda: self.text("track") in ("01 First.wav", "02 Second.wav"), 15, "track")
        self.wait_text("currentFolder", "Demo")
        folders = [item.text for item in self.driver.find_elements(By.CSS_SELECTOR, "#folderList li")]
        self.assertEqual(folders, ["Demo", "Jazz"])
        volume = self.driver.find_element(By.ID, "volume").get_attribute("value")
        self.assertEqual(volume, "30000")
        # A service without announcements: the page shows none of their parts; a machine
        # without zones, no switcher.
        self.assertFalse(self.displayed("zones"))
        self.assertFalse(self.displayed("announcements"))
        self.assertFalse(self.displayed("announcing"))
        self.driver.save_screenshot(os.path.join(SHOTS, "phone.png"))
        self.driver.set_window_size(*DESKTOP)
        self.driver.save_screenshot(os.path.join(SHOTS, "desktop.png"))

    def test_2_next_shows_the_new_track(self):
        other = {"01 First.wav": "02 Second.wav", "02 Second.wav": "01 First.wav"}
        before = wait_for(lambda: other.get(self.text("track")) and self.text("track"), 15, "a track")
        sent = self.shop.commands().count("trn ")
        self.driver.find_element(By.ID, "next").click()
        self.wait_text("track", other[before])
        self.assertEqual(self.shop.commands().count("trn "), sent + 1)

    def test_3_volume_moved_sends_one_vol(self):
        before = len(self.shop.commands())
        slider = self.driver.find_element(By.ID, "volume")
        actions = ActionChains(self.driver)
        actions.click_and_hold(slider)
        # A drag of several steps, none resting as long as the countdown.
        for _ in range(8):
            actions.move_by_offset(-12, 0).pause(0.1)
        actions.release().perform()
        value = slider.get_attribute("value")
        wait_for(lambda: any(c.startswith("vol ") for c in self.shop.commands()[before:]), 15,
                 "a vol command")
        # A marker after it: the page's commands reach the service in order, so any second
        # "vol" of the drag would stand before it.
        self.driver.find_element(By.ID, "folderRefresh").click()
        wait_for(lambda: "frf " in self.shop.commands()[before:], 15, "the marker")
        sent = self.shop.commands()[before:]
        self.assertEqual([c for c in sent if c.startswith("vol ")], ["vol " + value], sent)
        self.assertNotEqual(value, "30000")

    def test_4_another_clients_change_appears(self):
        other = LineClient(self.shop.port)
        try:
            other.send("vol 20000")
            slider = self.driver.find_element(By.ID, "volume")
            wait_for(lambda: slider.get_attribute("value") == "20000", 15, "volume 20000 on the page")
            self.wait_text("volumeText", "31%")
            other.send("trs pau")
            self.wait_text("status", "пауза")
            other.send("shu 1")
            wait_for(lambda: self.driver.find_element(By.ID, "shuffle").get_attribute("aria-pressed") == "true",
                     15, "shuffle on")
            other.send("shu 0")
            other.send("trs ply")
            self.wait_text("status", "играет")
        finally:
            other.close()

    def fill_times(self, *values):
        for field, value in zip(("fromHour", "fromMinute", "toHour", "toMinute"), values):
            box = self.driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)

    def test_5_schedule_add_refused_overlap_and_delete(self):
        driver = self.driver
        Select(driver.find_element(By.ID, "day")).select_by_visible_text("понедельник")
        self.fill_times("8", "30", "12", "0")
        Select(driver.find_element(By.ID, "sheduleFolder")).select_by_visible_text("Jazz")
        driver.find_element(By.ID, "sheduleOk").click()
        self.wait_command("sha 108301200Jazz")
        row = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, ".window"), 15, "a schedule row")[0]
        self.assertEqual(row.find_element(By.TAG_NAME, "time").text, "08:30 – 12:00")
        self.assertIn("Jazz", row.text)
        day = row.find_element(By.XPATH, "..").find_element(By.TAG_NAME, "h3").text
        self.assertEqual(day, "понедельник")
        self.assertEqual(driver.find_element(By.ID, "fromHour").get_attribute("value"), "08")
        self.assertEqual(driver.find_element(By.ID, "toMinute").get_attribute("value"), "00")

        # A window that touches it is refused on the page; nothing is sent.
        sent = len(self.shop.commands())
        self.fill_times("12", "00", "13", "00")
        driver.find_element(By.ID, "sheduleOk").click()
        self.wait_text("message", "указанное время попадает в существующий интервал:\nпн   08:30 - 12:00   Jazz")
        # A bad field keeps the form as it is and marks the field.
        box = driver.find_element(By.ID, "toMinute")
        box.clear()
        box.send_keys("60")
        driver.find_element(By.ID, "sheduleOk").click()
        wait_for(lambda: "invalid" in box.get_attribute("class"), 15, "the field marked")
        driver.save_screenshot(os.path.join(SHOTS, "phone-schedule.png"))
        self.assertEqual(len(self.shop.commands()), sent)

        self.click(row.find_element(By.CSS_SELECTOR, "button.remove"))
        self.wait_command("shd 0")
        wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, ".window"), 15, "the row gone")

    def test_5b_hours_and_volume_steps(self):
        driver = self.driver
        Select(driver.find_element(By.ID, "hoursDay")).select_by_visible_text("вторник")
        Select(driver.find_element(By.ID, "hoursKind")).select_by_visible_text("закрыто")
        self.click(driver.find_element(By.ID, "hoursSet"))
        self.wait_command("hrs tue=closed")
        wait_for(lambda: "вторник: закрыто" in self.text("hoursList").split("\n"), 15, "Tuesday closed")
        # Open again: a restart later on would otherwise find the service closed on a Tuesday.
        Select(driver.find_element(By.ID, "hoursKind")).select_by_visible_text("весь день")
        self.click(driver.find_element(By.ID, "hoursSet"))
        self.wait_command("hrs tue=")
        wait_for(lambda: "вторник: весь день" in self.text("hoursList").split("\n"), 15, "Tuesday open all day")

        Select(driver.find_element(By.ID, "stepDay")).select_by_visible_text("суббота")
        time_box = driver.find_element(By.ID, "stepTime")
        time_box.clear()
        time_box.send_keys("7:30")
        driver.execute_script("arguments[0].value = '13107'", driver.find_element(By.ID, "stepVolume"))
        self.click(driver.find_element(By.ID, "stepAdd"))
        self.wait_command("vsa sat.0730=13107")
        self.assertEqual(time_box.get_attribute("value"), "07:30")
        step = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#stepList .step"), 15, "a step row")[0]
        self.assertEqual(step.text.split("\n")[0:2], ["07:30", "суббота — 20%"])
        driver.save_screenshot(os.path.join(SHOTS, "phone-hours.png"))
        self.click(step.find_element(By.CSS_SELECTOR, "button.remove"))
        self.wait_command("vsd sat.0730")
        wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, "#stepList .step"), 15, "the step gone")

    def test_5c_special_days(self):
        driver = self.driver
        key = driver.find_element(By.ID, "dateKey")
        key.clear()
        key.send_keys("2026-12-24")
        Select(driver.find_element(By.ID, "dateKind")).select_by_visible_text("открыто")
        for field, value in (("dateOpen", "9:00"), ("dateClose", "14:00")):
            box = driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)
        Select(driver.find_element(By.ID, "dateFolder")).select_by_visible_text("Jazz")
        self.click(driver.find_element(By.ID, "dateAdd"))
        self.wait_command("dta 2026-12-24=0900-1400;folder=Jazz")
        row = wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#dateList .date"), 15, "a special day")[0]
        self.assertEqual(row.text.split("\n")[0:2], ["2026-12-24", "09:00 – 14:00, папка Jazz"])

        # Refused on the page (a key that is no date) and by the remote (a day that does not
        # exist), each with nothing sent.
        sent = len(self.shop.commands())
        key.clear()
        key.send_keys("24.12.2026")
        self.click(driver.find_element(By.ID, "dateAdd"))
        wait_for(lambda: "invalid" in key.get_attribute("class"), 15, "the date marked")
        key.clear()
        key.send_keys("2026-02-30")
        Select(driver.find_element(By.ID, "dateKind")).select_by_visible_text("закрыто")
        self.click(driver.find_element(By.ID, "dateAdd"))
        wait_for(lambda: self.text("message").startswith("дата указана неверно"), 15, "the refusal")
        self.assertEqual(len(self.shop.commands()), sent)

        # Another client's special day appears; the page deletes its own.
        other = LineClient(self.shop.port)
        try:
            other.send("dta --12-25=closed")
            wait_for(lambda: "--12-25\nзакрыто" in self.text("dateList"), 15, "the yearly day")
        finally:
            other.close()
        driver.save_screenshot(os.path.join(SHOTS, "phone-dates.png"))
        # The list was drawn again for the other client's day: the row is looked up afresh.
        row = driver.find_element(By.CSS_SELECTOR, '#dateList .date[data-key="2026-12-24"]')
        self.click(row.find_element(By.CSS_SELECTOR, "button.remove"))
        self.wait_command("dtd 2026-12-24")
        wait_for(lambda: "2026-12-24" not in self.text("dateList"), 15, "the day gone")
        with open(os.path.join(self.shop.dir, "settings.ini"), encoding="utf-8") as settings:
            self.assertIn("[DATES]\n2026-12-24=\n--12-25=closed\n", settings.read())

    def test_6_folder_search_and_change(self):
        driver = self.driver
        search = driver.find_element(By.ID, "folderSearch")
        search.send_keys("JA")
        wait_for(lambda: [i.text for i in driver.find_elements(By.CSS_SELECTOR, "#folderList li")] == ["Jazz"],
                 15, "only Jazz listed")
        driver.find_element(By.CSS_SELECTOR, "#folderList li").click()
        driver.find_element(By.ID, "folderChange").click()
        self.wait_command("fcu Jazz")
        self.wait_text("currentFolder", "Jazz")
        self.wait_text("track", "01 Blue.wav")
        search.clear()
        driver.find_element(By.ID, "folderSearch").send_keys(" ")

    def test_7_service_restarted_page_reconnects(self):
        driver = self.driver
        driver.refresh()  # no folder chosen
        self.wait_text("link", "состояние: подключено")
        # A refusal shown before: it goes once the connection is back, and never covers the header.
        self.click(driver.find_element(By.ID, "folderChange"))
        self.wait_text("message", "сначала выберите папку в списке, потом нажмите «сменить»")
        header = driver.find_element(By.TAG_NAME, "header").rect
        toast = driver.find_element(By.ID, "message").rect
        self.assertGreaterEqual(toast["y"], header["y"] + header["height"])
        self.shop.stop()
        self.wait_text("link", "состояние: нет подключения")
        # Away: a banner says so, nothing can be pressed, nothing claims the music plays.
        wait_for(lambda: self.displayed("offline"), 15, "the banner")
        self.assertIn("Нет связи со службой музыки", self.text("offline"))
        self.wait_text("status", "состояние неизвестно")
        for control in ("play", "pause", "next", "shuffle", "volume", "folderChange", "sheduleOk"):
            self.assertFalse(driver.find_element(By.ID, control).is_enabled(), control)
        self.assertEqual(driver.find_element(By.ID, "play").get_attribute("aria-pressed"), "false")
        driver.save_screenshot(os.path.join(SHOTS, "phone-away.png"))
        self.shop.start()
        # A service on the same machine is tried every second.
        self.wait_text("link", "состояние: подключено", 5)
        wait_for(lambda: self.text("track") != "—", 15, "a track after the reconnect")
        self.wait_text("status", "играет")
        self.assertFalse(self.displayed("offline"))
        self.assertTrue(driver.find_element(By.ID, "play").is_enabled())
        self.assertEqual(self.text("message"), "")

    def set_date(self, element_id, value):
        self.driver.execute_script(
            "const box = arguments[0]; box.value = arguments[1];"
            "box.dispatchEvent(new Event('change', {bubbles: true}));",
            self.driver.find_element(By.ID, element_id), value)

    def test_7b_history_download(self):
        driver = self.driver
        today = datetime.date.today().isoformat()
        self.assertEqual(driver.find_element(By.ID, "historyFrom").get_attribute("value"), today)
        self.assertEqual(driver.find_element(By.ID, "historyTo").get_attribute("value"), today)
        history = os.path.join(self.shop.dir, "history", today + ".csv")
        saved = os.path.join(self.downloads.name, f"history_{today}_{today}.csv")

        def file_bytes():
            with open(history, "rb") as source:
                return source.read()

        before = file_bytes()
        self.click(driver.find_element(By.ID, "historyLink"))
        wait_for(lambda: os.path.exists(saved), 30, "the downloaded CSV")
        wait_for(lambda: not [n for n in os.listdir(self.downloads.name) if n.endswith(".crdownload")],
                 30, "the download finished")
        with open(saved, "rb") as got:
            csv = got.read()
        # What the service had written by then: the file as it was before or after.
        self.assertIn(csv, (before, file_bytes()))
        self.assertTrue(csv.startswith("время,событие,папка,трек,длительность,причина\n".encode()), csv)
        self.assertIn(",старт,Demo,01 First.wav,,".encode(), csv)
        self.wait_command(f"his {today} {today}")
        driver.save_screenshot(os.path.join(SHOTS, "phone-history.png"))

        # A range the page itself refuses never reaches the service.
        asked = [c for c in self.shop.commands() if c.startswith("his")]
        tomorrow = (datetime.date.today() + datetime.timedelta(days=1)).isoformat()
        self.set_date("historyFrom", tomorrow)
        self.click(driver.find_element(By.ID, "historyLink"))
        self.wait_text("message", "начало позже конца")
        self.set_date("historyFrom", "2000-01-01")
        self.click(driver.find_element(By.ID, "historyLink"))
        self.wait_text("message", "не больше 366 дней за раз")
        self.assertEqual([c for c in self.shop.commands() if c.startswith("his")], asked)
        self.set_date("historyFrom", today)
        driver.find_element(By.ID, "message").click()

    def test_7c_shuffle_changes_only_with_the_services_echo(self):
        driver = self.driver
        shuffle = driver.find_element(By.ID, "shuffle")
        self.assertEqual(shuffle.text, "вперемешку: выключено")
        # The page's messages held back: the click is sent, the service has not answered.
        driver.execute_script("""
            window.heldMessages = [];
            window.realSend = WebSocket.prototype.send;
            WebSocket.prototype.send = function (data) { window.heldMessages.push([this, data]); };""")
        self.click(shuffle)
        held = driver.execute_script("return window.heldMessages.map((m) => JSON.parse(m[1]))")
        self.assertEqual(held, [{"cmd": "shu", "on": True}])
        self.assertEqual(shuffle.get_attribute("aria-pressed"), "false")
        self.assertEqual(shuffle.text, "вперемешку: выключено")
        driver.execute_script("""
            WebSocket.prototype.send = window.realSend;
            for (const [socket, data] of window.heldMessages) socket.send(data);""")
        wait_for(lambda: shuffle.get_attribute("aria-pressed") == "true", 15, "shuffle on after the echo")
        self.assertEqual(shuffle.text, "вперемешку: включено")
        self.click(shuffle)
        wait_for(lambda: shuffle.get_attribute("aria-pressed") == "false", 15, "shuffle off again")
        self.assertEqual(self.shop.commands()[-2:], ["shu 1", "shu 0"])

    def test_7c2_crossfade_is_set_from_its_field_and_follows_the_service(self):
        driver = self.driver
        field = driver.find_element(By.ID, "crossfade")
        self.assertEqual(field.get_attribute("value"), "0")
        field.clear()
        field.send_keys("2.5")
        driver.find_element(By.ID, "track").click()  # the field's change is sent as it is left
        wait_for(lambda: "cfd 2.5" in self.shop.commands(), 15, "the crossfade sent")
        wait_for(lambda: field.get_attribute("value") == "2.5", 15, "the echo shown")
        # Another client's change is shown; a value out of range is refused on the page.
        other = LineClient(self.shop.port)
        try:
            other.send("cfd 4")
            wait_for(lambda: field.get_attribute("value") == "4", 15, "another client's crossfade")
            field.clear()
            field.send_keys("12")
            driver.find_element(By.ID, "track").click()
            self.wait_text("message", "переход: секунды от 0 до 10")
            other.send("cfd 0")
            wait_for(lambda: field.get_attribute("value") == "0", 15, "crossfade off again")
        finally:
            other.close()
        self.assertNotIn("cfd 12", self.shop.commands())

    def test_7d_plain_words_and_the_state_on_the_buttons(self):
        driver = self.driver
        pressed = lambda: [b for b in ("play", "pause", "stop")
                           if driver.find_element(By.ID, b).get_attribute("aria-pressed") == "true"]
        wait_for(lambda: pressed() == ["play"], 15, "play shown pressed")
        self.click(driver.find_element(By.ID, "pause"))
        wait_for(lambda: pressed() == ["pause"], 15, "pause shown pressed")
        self.click(driver.find_element(By.ID, "play"))
        wait_for(lambda: pressed() == ["play"], 15, "play shown pressed again")
        page = driver.find_element(By.TAG_NAME, "body").text
        for unclear in ("ступени громкости", "задать", " тр.", "announcements"):
            self.assertNotIn(unclear, page)
        self.assertEqual(self.text("hoursSet"), "сохранить часы работы")
        placeholder = driver.find_element(By.ID, "announcementFile").get_attribute("placeholder")
        self.assertNotIn("announcements", placeholder)

    def test_7e_remote_restarted_page_stays_signed_in(self):
        driver = self.driver
        self.remote.restart()
        # The page comes back by itself; the PIN is never asked.
        deadline = time.monotonic() + 30
        while self.text("link") != "состояние: подключено":
            self.assertFalse(self.displayed("signin"), "the PIN was asked again")
            self.assertLess(time.monotonic(), deadline, "no reconnect within 30 s")
            time.sleep(0.05)
        self.assertFalse(self.displayed("signin"))
        driver.refresh()
        self.wait_text("link", "состояние: подключено")
        self.assertFalse(self.displayed("signin"))

    def test_8_wrong_pin_is_refused(self):
        driver = self.driver
        driver.delete_all_cookies()
        driver.get(self.remote.url)
        pin = driver.find_element(By.ID, "pin")
        wait_for(pin.is_displayed, 15, "sign-in form")
        # The form asks for the PIN; it never says the link is down.
        self.assertEqual(self.text("link"), "состояние: нужен PIN")
        self.assertFalse(self.displayed("offline"))
        pin.send_keys("0000")
        driver.find_element(By.ID, "enter").click()
        self.wait_text("signinError", "неверный PIN")
        self.assertTrue(driver.find_element(By.ID, "remote").get_attribute("hidden"))
        self.assertEqual(self.text("link"), "состояние: нужен PIN")
        self.assertFalse(self.displayed("offline"))
        self.signed_in()


class AnnouncedPage(Browsing, unittest.TestCase):
    """A service with an announcement: the page shows it, plays it now, adds and deletes."""

    announcements = "[jingle]\r\nfile=jingle.wav\r\nevery_tracks=1000\r\n"

    def rows(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#announcementList .announcement")

    def test_1_shown_and_played_now(self):
        driver = self.driver
        wait_for(lambda: [r.get_attribute("data-name") for r in self.rows()] == ["jingle"], 15,
                 "the announcement listed")
        self.assertTrue(self.displayed("announcements"))
        self.assertFalse(self.displayed("announcing"))
        self.assertIn("каждые 1000 треков, между треками — jingle.wav", self.rows()[0].text)
        self.click(self.rows()[0].find_element(By.CSS_SELECTOR, "button.play"))
        self.wait_command("anp jingle")
        self.wait_text("announcing", "объявление: jingle")
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(os.path.join(SHOTS, "phone-announcing.png"))
        # Once the message has ended the line goes again.
        wait_for(lambda: not self.displayed("announcing"), 30, "the message's end")
        self.assertTrue(self.rows()[0].find_element(By.CSS_SELECTOR, "button.play").is_enabled())

    def test_2_added_and_deleted(self):
        driver = self.driver
        for field, value in (("announcementName", "offer"), ("announcementFile", "offer.wav")):
            box = driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(value)
        Select(driver.find_element(By.ID, "announcementTrigger")).select_by_visible_text("в заданное время")
        box = driver.find_element(By.ID, "announcementValue")
        box.clear()
        box.send_keys("7:05")
        Select(driver.find_element(By.ID, "announcementMode")).select_by_visible_text("поверх музыки")
        self.click(driver.find_element(By.ID, "announcementAdd"))
        self.wait_command("ana offer;file=offer.wav;at=0705;mode=duck;duck_db=12")
        wait_for(lambda: [r.get_attribute("data-name") for r in self.rows()] == ["jingle", "offer"], 15,
                 "the new announcement listed")
        self.assertIn("в 07:05, поверх музыки — offer.wav", self.rows()[1].text)
        driver.save_screenshot(os.path.join(SHOTS, "phone-announcements.png"))
        self.click(self.rows()[1].find_element(By.CSS_SELECTOR, "button.remove"))
        self.wait_command("and offer")
        wait_for(lambda: [r.get_attribute("data-name") for r in self.rows()] == ["jingle"], 15,
                 "the announcement gone")


class SilentPage(Browsing, unittest.TestCase):
    """A service whose sound output does not exist: the page says nothing can be heard."""

    output = "nosuchsinkelement"

    def test_1_a_lost_output_is_shown_beside_the_state(self):
        self.wait_text("status", "играет, нет звука", 30)
        title = self.driver.find_element(By.ID, "status").get_attribute("title")
        self.assertTrue(title.startswith("нет звукового выхода: "), title)
        self.assertIn("nosuchsinkelement", title)


class StreamPage(Browsing, unittest.TestCase):
    """A service on a stream folder, Radio, falling back to Jazz and tried again every second:
    the state line tells the stream's state, until a folder of files is chosen."""

    FALLBACK = "играет, stream: fallback"
    LIVE = "играет, stream: live"

    @classmethod
    def start_services(cls):
        # A port nobody listens on: the stream cannot be reached.
        cls.shop = Shop(streams={"Radio": f"http://127.0.0.1:{free_port()}/x"}, playing="Radio",
                        extra="fallback=Jazz\r\nstream_timeout=3\r\nstream_silence=3\r\n"
                              "stream_retry=1\r\n")
        cls.remote = Remote(cls.shop.port)

    def choose(self, folder):
        """The folder picked in the page's list and changed to, as an operator does."""
        def pick():
            self.click(self.driver.find_element(By.CSS_SELECTOR, f'#folderList li[data-folder="{folder}"]'))
            return True

        wait_for(pick, 15, f"{folder} picked")
        self.click(self.driver.find_element(By.ID, "folderChange"))
        self.wait_command(f"fcu {folder}")
        self.wait_text("currentFolder", folder)

    def test_1_an_unreachable_stream_shows_the_fallback(self):
        self.wait_text("status", self.FALLBACK, 30)
        self.wait_text("currentFolder", "Jazz")
        self.driver.save_screenshot(os.path.join(SHOTS, "phone-stream.png"))
        # A page opened late hears of it from the remote.
        self.driver.refresh()
        self.wait_text("link", "состояние: подключено")
        self.wait_text("status", self.FALLBACK)
        self.choose("Demo")
        self.wait_text("status", "играет")
        self.driver.refresh()
        self.wait_text("link", "состояние: подключено")
        self.wait_text("status", "играет")

    def test_2_a_live_stream_then_its_source_gone(self):
        radio = ToneServer()
        self.addCleanup(radio.stop)
        write_stream_url(os.path.join(self.shop.dir, "music", "Radio"), radio.url)
        self.choose("Radio")
        self.wait_text("status", self.LIVE)
        # Past the limits for no data and for silence, the stream still plays.
        wait_for(lambda: radio.seconds >= 9, 40, "9 s of the stream sent")
        self.assertEqual(self.text("status"), self.LIVE)
        self.assertEqual(self.text("currentFolder"), "Radio")
        self.driver.execute_script("window.scrollTo(0, 0)")
        self.driver.save_screenshot(os.path.join(SHOTS, "phone-stream-live.png"))
        radio.stop()
        self.wait_text("status", self.FALLBACK, 30)
        self.wait_text("currentFolder", "Jazz")
        self.choose("Demo")
        self.wait_text("status", "играет")


class ZonedPage(Browsing, unittest.TestCase):
    """A machine with zones a and b, real services both, beside a main service that is not
    running: one page, one PIN, a tab per service."""

    @classmethod
    def start_services(cls):
        cls.root = tempfile.TemporaryDirectory()
        cls.zones = os.path.join(cls.root.name, "zones")
        cls.shops = {name: Shop(directory=os.path.join(cls.zones, name), volume=volume)
                     for name, volume in (("a", 30000), ("b", 20000))}
        cls.remote = Remote(free_port(), cls.zones, "name=торговый зал\r\n")

    @classmethod
    def stop_services(cls):
        for shop in cls.shops.values():
            shop.close()
        cls.root.cleanup()

    def setUp(self):
        self.driver.set_window_size(*PHONE)  # each test goes on from where the last one left

    def tabs(self):
        """(zone, caption, pressed, unreachable) of each tab shown, read at one moment: the
        page redraws them whenever a zone comes or goes."""
        return [tuple(tab) for tab in self.driver.execute_script(
            "return [...document.querySelectorAll('#zones button.zone')].map((tab) => [tab.dataset.zone,"
            " tab.innerText, tab.getAttribute('aria-pressed') === 'true', tab.classList.contains('down')])")]

    def wait_tabs(self, expected, what):
        try:
            wait_for(lambda: [(zone, not down) for zone, _, _, down in self.tabs()] == expected, 30, what)
        except AssertionError as missing:
            raise AssertionError(f"{missing}; tabs {self.tabs()}") from None

    def switch(self, zone):
        def click():
            self.driver.find_element(By.CSS_SELECTOR, f'#zones button[data-zone="{zone}"]').click()
            return True

        wait_for(click, 15, f"tab {zone} clicked")
        wait_for(lambda: [z for z, _, pressed, _ in self.tabs() if pressed] == [zone], 15, f"tab {zone} pressed")

    def volume(self):
        return self.driver.find_element(By.ID, "volume").get_attribute("value")

    def test_1_one_sign_in_every_zone_its_own_state_and_actions(self):
        driver = self.driver
        driver.get(self.remote.url)
        pin = driver.find_element(By.ID, "pin")
        wait_for(pin.is_displayed, 15, "sign-in form")
        self.assertFalse(self.displayed("zones"))
        pin.send_keys(PIN)
        driver.find_element(By.ID, "enter").click()
        # The main service first, named by web.ini, unreachable here; then each zone by name.
        self.wait_tabs([("", False), ("a", True), ("b", True)], "the three tabs")
        self.assertEqual([caption for _, caption, _, _ in self.tabs()],
                         ["торговый зал · нет связи", "a", "b"])
        self.assertEqual([pressed for _, _, pressed, _ in self.tabs()], [True, False, False])
        self.wait_text("link", "состояние: нет подключения")

        self.switch("a")
        self.wait_text("link", "состояние: подключено")
        wait_for(lambda: self.volume() == "30000", 15, "zone a's volume")
        self.wait_text("track", "01 First.wav")
        self.assertEqual(self.text("currentFolder"), "Demo")
        self.click(self.driver.find_element(By.ID, "pause"))
        wait_for(lambda: "trs pau" in self.shops["a"].commands(), 15, "pause at zone a")
        self.wait_text("status", "пауза")
        self.assertTrue(driver.find_element(By.ID, "historyLink").get_attribute("href").endswith("&zone=a"))
        driver.save_screenshot(os.path.join(SHOTS, "phone-zones.png"))

        self.switch("b")
        self.wait_text("link", "состояние: подключено")
        wait_for(lambda: self.volume() == "20000", 15, "zone b's volume")
        self.wait_text("status", "играет")
        self.click(self.driver.find_element(By.ID, "next"))
        wait_for(lambda: "trn " in self.shops["b"].commands(), 15, "next at zone b")
        # Each action reached its own zone only; the PIN was asked once.
        self.assertNotIn("trs pau", self.shops["b"].commands())
        self.assertNotIn("trn ", self.shops["a"].commands())
        self.assertFalse(driver.find_element(By.ID, "signin").is_displayed())

        # The choice stays on the phone.
        driver.refresh()
        self.wait_text("link", "состояние: подключено")
        wait_for(lambda: [z for z, _, pressed, _ in self.tabs() if pressed] == ["b"], 15, "tab b kept")
        wait_for(lambda: self.volume() == "20000", 15, "zone b's volume after the reload")

    def test_2_a_zone_added_while_running_shows_up(self):
        self.shops["c"] = Shop(directory=os.path.join(self.zones, "c"), volume=10000)
        self.wait_tabs([("", False), ("a", True), ("b", True), ("c", True)], "tab c")
        self.switch("c")
        self.wait_text("link", "состояние: подключено")
        wait_for(lambda: self.volume() == "10000", 15, "zone c's volume")

    def test_3_a_stopped_zone_is_unreachable_while_the_others_work(self):
        self.switch("a")
        self.wait_text("link", "состояние: подключено")
        self.shops["b"].stop()
        self.wait_tabs([("", False), ("a", True), ("b", False), ("c", True)], "tab b unreachable")
        self.assertEqual(self.text("link"), "состояние: подключено")
        self.click(self.driver.find_element(By.ID, "play"))
        wait_for(lambda: "trs ply" in self.shops["a"].commands(), 15, "play at zone a")
        self.switch("b")
        self.wait_text("link", "состояние: нет подключения")
        self.assertTrue(self.displayed("offline"))
        self.assertFalse(self.driver.find_element(By.ID, "play").is_enabled())
        self.driver.save_screenshot(os.path.join(SHOTS, "phone-zone-away.png"))
        self.switch("a")
        self.wait_text("link", "состояние: подключено")
        self.assertTrue(self.driver.find_element(By.ID, "play").is_enabled())

    def test_4_a_removed_zone_goes_and_its_page_falls_back(self):
        self.switch("c")
        self.wait_text("link", "состояние: подключено")
        shop = self.shops.pop("c")
        shop.stop()
        shutil.rmtree(shop.dir)
        self.wait_tabs([("", False), ("a", True), ("b", False)], "tab c gone")
        wait_for(lambda: [z for z, _, pressed, _ in self.tabs() if pressed] == [""], 15, "the main tab")


if __name__ == "__main__":
    unittest.main()
