#!/usr/bin/env python3
"""The office page in real headless Chromium against a real Mosquitto on 127.0.0.1, real shops
(SonvexServer with its SonvexLink) and the real SonvexOffice: the table follows the shops,
a group volume change and pushes of a week's schedule, a folder and an announcement reach that
group only, roles are enforced by the server, wrong passwords are limited, the accounts file
holds hashes only, the office's port keeps its limits, alerts begin and end and are logged, and
proof of play matches the shops' history files."""

import datetime
import getpass
import http.client
import json
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
os.environ.setdefault("SONVEX_WEB", "")  # the web remote's own tests need it; these do not
from browser_test import (  # noqa: E402
    LineClient, LoggedProgram, Shop, chromium, child_environment, free_port, port_open, wait_for)
from selenium.webdriver.common.by import By  # noqa: E402

OFFICE = os.environ["SONVEX_OFFICE"]
LINK = os.environ["SONVEX_LINK"]
SHOTS = os.environ.get("SONVEX_SCREENSHOTS") or tempfile.mkdtemp()
JINGLE = "[jingle]\r\nfile=jingle.wav\r\nevery_tracks=1000\r\n"
SHEDULE_FILES = ("SheduleDay", "SheduleFrom", "SheduleTo", "SheduleFolders")
PASSWORDS = {"ann": "admin-secret-1", "olga": "north-secret-2", "vic": "viewer-secret-3"}
# A shop offline this long is an alert here (two minutes by default).
ALERT_OFFLINE = 3
HISTORY_HEADER = "время,событие,папка,трек,длительность,причина"


class Broker:
    """Mosquitto on 127.0.0.1 and a free port, anyone may connect."""

    def __init__(self):
        self.root = tempfile.TemporaryDirectory()
        self.port = free_port()
        config = os.path.join(self.root.name, "mosquitto.conf")
        with open(config, "w") as out:
            out.write(f"listener {self.port} 127.0.0.1\nallow_anonymous true\n"
                      f"user {getpass.getuser()}\n"
                      f"log_dest file {self.root.name}/mosquitto.log\n")
        self.process = subprocess.Popen(["mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: port_open(self.port), 30, "broker port")

    def close(self):
        self.process.terminate()
        self.process.wait(30)
        self.root.cleanup()


class LinkedShop:
    """A shop: the real service and its link, named `name`, in `groups`."""

    def __init__(self, broker_port, name, groups):
        self.name = name
        self.service = Shop(announcements=JINGLE)
        with open(os.path.join(self.service.dir, "link.ini"), "w") as ini:
            ini.write(f"[LINK]\nbroker=127.0.0.1:{broker_port}\nshop={name}\n"
                      f"groups={','.join(groups)}\n")
        self.start_link()

    def start_link(self):
        self.link_err = open(os.path.join(self.service.dir, "link.err"), "ab")
        self.link = subprocess.Popen([LINK, "--dir", self.service.dir], stdout=self.link_err,
                                     stderr=self.link_err, env=child_environment())

    def schedule(self):
        """The schedule files as rows (weekday, from, to, folder)."""
        columns = []
        for name in SHEDULE_FILES:
            with open(os.path.join(self.service.dir, name + ".ini"), encoding="utf-8") as ini:
                columns.append(ini.read().split())
        return list(zip(*columns))

    def kill_link(self):
        self.link.send_signal(signal.SIGKILL)
        self.link.wait(30)
        self.link_err.close()

    def close(self):
        if self.link.poll() is None:
            self.link.terminate()
            self.link.wait(30)
            self.link_err.close()
        self.service.close()


def add_user(directory, name, role, groups=None):
    command = [OFFICE, "--dir", directory, "--add-user", name, "--role", role]
    if groups:
        command += ["--groups", groups]
    done = subprocess.run(command, input=PASSWORDS[name] + "\n", capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr


class Office(LoggedProgram):
    """SonvexOffice on a free port of 127.0.0.1, with the three accounts."""

    def __init__(self, broker_port):
        self.root = tempfile.TemporaryDirectory()
        self.dir = self.root.name
        self.port = free_port()
        with open(os.path.join(self.dir, "office.ini"), "w") as ini:
            ini.write(f"[OFFICE]\nbroker=127.0.0.1:{broker_port}\nlisten=127.0.0.1\n"
                      f"port={self.port}\nalert_offline={ALERT_OFFLINE}\n")
        add_user(self.dir, "ann", "admin")
        add_user(self.dir, "olga", "operator", "north")
        add_user(self.dir, "vic", "viewer")
        self.err_path = os.path.join(self.dir, "office.err")
        self.err = open(self.err_path, "wb")
        self.process = subprocess.Popen([OFFICE, "--dir", self.dir], stdout=self.err,
                                        stderr=self.err, env=child_environment())
        wait_for(lambda: port_open(self.port), 30, "office port")
        self.url = f"http://127.0.0.1:{self.port}/"

    def json_lines(self, name):
        try:
            with open(os.path.join(self.dir, name), encoding="utf-8") as log:
                return [json.loads(line) for line in log]
        except FileNotFoundError:
            return []

    def audit(self):
        return self.json_lines("office-audit.log")

    def alerts(self):
        return self.json_lines("office-alerts.log")

    def login(self, user, password):
        """The status of a sign-in as a script would send it."""
        data = f"user={user}&password={password}".encode()
        request = urllib.request.Request(self.url + "login", data=data, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status
        except urllib.error.HTTPError as error:
            return error.code


class OfficePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.broker = Broker()
        cls.shops = {name: LinkedShop(cls.broker.port, name, groups)
                     for name, groups in (("north-1", ["north"]), ("north-2", ["north", "mall"]),
                                          ("south-1", ["south"]))}
        cls.office = Office(cls.broker.port)
        cls.downloads = tempfile.TemporaryDirectory()
        cls.driver = chromium(cls.downloads.name)
        cls.driver.set_window_size(1280, 900)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.downloads.cleanup()
        status, err = cls.office.close()
        for shop in cls.shops.values():
            shop.close()
        cls.broker.close()
        assert status == 0, f"status {status}: {err}"
        for password in PASSWORDS.values():
            assert password not in err, err

    def sign_in(self, user):
        driver = self.driver
        driver.delete_all_cookies()
        driver.get(self.office.url)
        field = driver.find_element(By.ID, "user")
        wait_for(field.is_displayed, 15, "sign-in form")
        field.send_keys(user)
        driver.find_element(By.ID, "password").send_keys(PASSWORDS[user])
        driver.find_element(By.ID, "enter").click()
        wait_for(lambda: driver.find_element(By.ID, "link").text == "на связи", 15, "page linked")
        self.wait_row("south-1", "online", "в сети")

    def cell(self, station, column):
        found = self.driver.find_elements(
            By.CSS_SELECTOR, f'#rows tr[data-station="{station}"] td.{column}')
        return found[0].get_attribute("textContent") if found else None

    def wait_row(self, station, column, expected, timeout=30.0):
        wait_for(lambda: self.cell(station, column) == expected, timeout,
                 f"{station} {column} {expected!r} (shows {self.cell(station, column)!r})")

    def volume(self, station):
        return self.cell(station, "volume")

    def outcome(self, station):
        return self.driver.execute_script(
            "const i = document.querySelector('#resultList li[data-station=\"' + arguments[0] +"
            " '\"]'); return i ? [i.dataset.outcome, i.textContent] : null", station)

    def tick_group(self, group, count):
        self.driver.find_element(By.CSS_SELECTOR, f'#group option[value="{group}"]').click()
        self.driver.find_element(By.ID, "selectAll").click()
        wait_for(lambda: self.driver.find_element(By.ID, "selected").text == f"выбрано: {count}",
                 15, f"{count} shops ticked")

    def push(self, kind, fields):
        """A push from the page's form: `fields` {id: value}."""
        # The list of the push before goes, so a wait sees this push's results only.
        self.driver.execute_script("document.getElementById('resultList').textContent = ''")
        self.driver.find_element(By.CSS_SELECTOR, f'#pushKind option[value="{kind}"]').click()
        for field, value in fields.items():
            self.driver.execute_script("document.getElementById(arguments[0]).value = arguments[1]",
                                       field, value)
        self.driver.find_element(By.ID, "pushSend").click()

    def wait_outcomes(self, expected, timeout=30.0):
        """Until the results list shows `expected` {station: outcome}, and no other shop."""
        shown = lambda: {  # noqa: E731
            i.get_attribute("data-station"): i.get_attribute("data-outcome")
            for i in self.driver.find_elements(By.CSS_SELECTOR, "#resultList li")}
        wait_for(lambda: shown() == expected, timeout, f"{expected} (shows {shown()})")

    def forge(self, op, args, stations):
        """An action sent on the page's own WebSocket, as a crafted page would."""
        self.driver.execute_script("socket.send(JSON.stringify(arguments[0]))",
                                   {"type": "action", "op": op, "args": args,
                                    "stations": stations})

    def test_1_table_follows_a_shop_going_offline_and_back(self):
        self.sign_in("ann")
        for name in self.shops:
            self.wait_row(name, "online", "в сети")
            self.wait_row(name, "state", "играет")
        self.wait_row("north-2", "groups", "north, mall")
        self.wait_row("north-1", "folder", "Demo")
        self.driver.save_screenshot(os.path.join(SHOTS, "office-desktop.png"))
        shop = self.shops["north-2"]
        shop.kill_link()  # the broker sends its last will
        self.wait_row("north-2", "online", "не в сети", 90)
        self.assertEqual(self.cell("north-1", "online"), "в сети")
        shop.start_link()
        self.wait_row("north-2", "online", "в сети", 60)
        # Filters by group and by text.
        self.driver.find_element(By.CSS_SELECTOR, '#group option[value="south"]').click()
        shown = lambda: [r.get_attribute("data-station") for r in  # noqa: E731
                         self.driver.find_elements(By.CSS_SELECTOR, "#rows tr")
                         if r.is_displayed()]
        wait_for(lambda: shown() == ["south-1"], 15, "only south shown")
        self.driver.find_element(By.CSS_SELECTOR, '#group option[value=""]').click()
        self.driver.find_element(By.ID, "search").send_keys("north-")
        wait_for(lambda: shown() == ["north-1", "north-2"], 15, "the north shops found")
        self.driver.set_window_size(390, 844)
        self.driver.save_screenshot(os.path.join(SHOTS, "office-phone.png"))
        self.driver.set_window_size(1280, 900)

    def test_2_group_volume_reaches_the_group_and_no_other(self):
        self.sign_in("olga")
        south_before = self.volume("south-1")
        boxes = {r.get_attribute("data-station"): r.find_element(By.CSS_SELECTOR, "td.pick input")
                 for r in self.driver.find_elements(By.CSS_SELECTOR, "#rows tr")}
        # An operator may tick the shops of its groups only.
        self.assertTrue(boxes["south-1"].get_attribute("disabled"))
        self.driver.find_element(By.CSS_SELECTOR, '#group option[value="north"]').click()
        self.driver.find_element(By.ID, "selectAll").click()
        wait_for(lambda: self.driver.find_element(By.ID, "selected").text == "выбрано: 2", 15,
                 "two shops ticked")
        volume = self.driver.find_element(By.ID, "volume")
        volume.clear()
        volume.send_keys("37")
        self.driver.find_element(By.ID, "setVolume").click()
        outcome = lambda s: self.driver.execute_script(  # noqa: E731
            "const i = document.querySelector('#resultList li[data-station=\"' + arguments[0] +"
            " '\"]'); return i ? i.dataset.outcome : null", s)
        for station in ("north-1", "north-2"):
            wait_for(lambda: outcome(station) == "applied", 30, f"{station} applied")
            self.wait_row(station, "volume", "37%")
        self.assertIsNone(outcome("south-1"))
        self.assertEqual(self.volume("south-1"), south_before)
        volume_commands = lambda name: [  # noqa: E731
            c for c in self.shops[name].service.commands() if c.startswith("vol")]
        self.assertTrue(volume_commands("north-1"))
        self.assertTrue(volume_commands("north-2"))
        self.assertEqual(volume_commands("south-1"), [])
        # The server refuses a forged change of a shop outside the operator's groups.
        self.forge("vol", ["5%"], ["south-1"])
        wait_for(lambda: "south-1" in self.driver.find_element(By.ID, "actionError").text, 15,
                 "the refusal shown")
        entries = self.office.audit()
        sent = [e for e in entries if e.get("user") == "olga" and e.get("sent")]
        self.assertEqual(sent[-1]["stations"], ["north-1", "north-2"])
        self.assertEqual(sent[-1]["args"], ["37%"])
        wait_for(lambda: any(e.get("results") == {"north-1": "applied", "north-2": "applied"}
                             for e in self.office.audit()), 30, "the results audited")
        self.assertTrue(any(e.get("user") == "olga" and e.get("stations") == ["south-1"]
                            and "refused" in e for e in self.office.audit()))
        self.assertFalse(any("south-1" in e.get("stations", []) and e.get("sent")
                             for e in self.office.audit()))
        self.assertEqual(self.volume("south-1"), south_before)
        self.assertEqual(volume_commands("south-1"), [])
        # Signed out, the page that is still open can change nothing either.
        self.driver.execute_script("fetch('/logout', {method: 'POST'})")
        wait_for(lambda: not any(c["name"] == "sonvex_office" for c in self.driver.get_cookies()),
                 15, "the session cookie gone")
        self.forge("vol", ["9%"], ["north-1"])
        wait_for(lambda: "sign in again" in self.driver.find_element(By.ID, "actionError").text,
                 15, "the refusal after sign-out")
        self.assertFalse(any(e.get("args") == ["9%"] and e.get("sent") for e in self.office.audit()))
        self.assertEqual(self.volume("north-1"), "37%")

    def test_3_a_viewer_changes_nothing(self):
        self.sign_in("vic")
        self.assertFalse(self.driver.find_element(By.ID, "actions").is_displayed())
        pick = self.driver.find_element(By.CSS_SELECTOR, '#rows tr[data-station="south-1"] td.pick')
        self.assertFalse(pick.is_displayed())
        before = {name: self.volume(name) for name in self.shops}
        audited = len(self.office.audit())  # other tests' refusals of vic come before
        self.forge("vol", ["3%"], list(self.shops))
        wait_for(lambda: "viewer" in self.driver.execute_script(
            "return document.getElementById('actionError').textContent"), 15, "the refusal")
        refused = [e for e in self.office.audit()[audited:] if e.get("user") == "vic"]
        self.assertEqual(len(refused), 1)
        self.assertIn("viewer", refused[0]["refused"])
        self.assertNotIn("sent", refused[0])
        self.assertEqual({name: self.volume(name) for name in self.shops}, before)
        self.assertEqual([c for c in self.shops["south-1"].service.commands()
                          if c.startswith("vol")], [])

    def test_4_a_shop_away_gets_the_stop_when_it_returns(self):
        self.sign_in("ann")
        shop = self.shops["south-1"]
        shop.kill_link()
        self.wait_row("south-1", "online", "не в сети", 90)
        self.driver.find_element(
            By.CSS_SELECTOR, '#rows tr[data-station="south-1"] td.pick input').click()
        self.driver.find_element(By.ID, "stop").click()
        outcome = lambda: self.driver.execute_script(  # noqa: E731
            "const i = document.querySelector('#resultList li[data-station=\"south-1\"]');"
            " return i ? i.dataset.outcome : null")
        wait_for(lambda: outcome() == "offline", 15, "south-1 offline")
        shop.start_link()
        wait_for(lambda: outcome() == "applied", 60, "south-1 applied on its return")
        self.wait_row("south-1", "state", "стоп")
        self.assertEqual(self.cell("north-1", "state"), "играет")

    def test_5_no_change_goes_out_that_the_audit_log_cannot_hold(self):
        self.sign_in("ann")
        log = os.path.join(self.office.dir, "office-audit.log")
        volume_commands = lambda: [  # noqa: E731
            c for c in self.shops["north-1"].service.commands() if c.startswith("vol")]
        before = volume_commands()
        os.replace(log, log + ".kept")
        os.mkdir(log)  # no file can be appended there now
        try:
            self.forge("vol", ["11%"], ["north-1"])
            wait_for(lambda: "audit log" in self.driver.execute_script(
                "return document.getElementById('actionError').textContent"), 15, "the refusal")
        finally:
            os.rmdir(log)
            os.replace(log + ".kept", log)
        self.assertEqual(volume_commands(), before)
        self.assertNotEqual(self.volume("north-1"), "11%")

    def alert_row(self, shop, kind):
        """The newest row of the page's alert list for `shop` and `kind`: began, ended."""
        return self.driver.execute_script(
            "const rows = [...document.querySelectorAll('#alertRows tr')].filter((r) =>"
            " r.dataset.shop === arguments[0] && r.dataset.kind === arguments[1]);"
            "rows.sort((a, b) => a.dataset.began < b.dataset.began ? 1 : -1);"
            "return rows.length ? [rows[0].dataset.began, rows[0].dataset.ended] : null",
            shop, kind)

    def wait_alert(self, shop, kind, ended, after="", timeout=60.0):
        """Waits for the page's alert of `shop` and `kind` begun at `after` or later, open or
        `ended`; its beginning."""
        def found():
            row = self.alert_row(shop, kind)
            return row if row and row[0] >= after and bool(row[1]) == ended else None
        wait_for(found, timeout, f"{shop} {kind} alert {'ended' if ended else 'open'}"
                 f" (shows {self.alert_row(shop, kind)})")
        return found()[0]

    def logged(self, shop, kind, began):
        return [(a["ended"] is not None) for a in self.office.alerts()
                if a["shop"] == shop and a["kind"] == kind and a["began"] == began]

    def test_6_alerts_begin_and_end_and_are_logged(self):
        self.sign_in("ann")
        shop = self.shops["north-1"]
        self.wait_row("north-1", "state", "играет")
        control = LineClient(shop.service.port)
        try:
            control.send("trs sto")  # stopped inside its hours (the service is open all day)
            began = self.wait_alert("north-1", "stopped", False)
            banner = self.driver.find_element(By.ID, "alertBanner")
            wait_for(lambda: "north-1" in banner.text, 15, "the alert at the top")
            self.assertIn("остановлен в часы работы", banner.text)
            self.driver.save_screenshot(os.path.join(SHOTS, "office-alert.png"))
            control.send("trs ply")
            self.wait_alert("north-1", "stopped", True, began)
        finally:
            control.close()
        wait_for(lambda: self.logged("north-1", "stopped", began) == [False, True], 15,
                 "the stop's beginning and end in the alerts log")
        # A link gone: an alert once the short threshold has passed, over when it returns.
        shop = self.shops["north-2"]
        shop.kill_link()
        self.wait_row("north-2", "online", "не в сети", 90)
        offline_from = time.time()
        began = self.wait_alert("north-2", "offline", False, timeout=90)
        self.assertGreaterEqual(time.time() - offline_from, ALERT_OFFLINE - 1)
        self.assertEqual(self.logged("north-2", "offline", began), [False])
        # Back with a track of Demo heard to its end days ago: the link reports the longest.
        day = (datetime.date.today() - datetime.timedelta(days=3)).isoformat()
        with open(os.path.join(shop.service.dir, "history", day + ".csv"), "w",
                  encoding="utf-8", newline="") as out:
            out.write(f"{HISTORY_HEADER}\n{day} 09:00:00,старт,Demo,Long.wav,,открытие\n"
                      f"{day} 09:04:05,конец,Demo,Long.wav,0:04:05,доиграл\n")
        shop.start_link()
        longest = lambda: self.driver.execute_script(  # noqa: E731
            "const s = shops.get('north-2'); return s && s.status ? s.status.longest_track : null")
        wait_for(lambda: longest() == 245, 60, f"the longest track (shows {longest()})")
        self.wait_alert("north-2", "offline", True, began, timeout=90)
        wait_for(lambda: self.logged("north-2", "offline", began) == [False, True], 15,
                 "the offline alert's end in the alerts log")
        self.assertIsNone(self.alert_row("north-1", "offline"))
        # A service gone while its link stays: an alert of its own, over when it is back.
        shop = self.shops["south-1"]
        shop.service.stop()
        began = self.wait_alert("south-1", "service", False, timeout=90)
        banner = self.driver.find_element(By.ID, "alertBanner")
        wait_for(lambda: "служба не отвечает" in banner.text, 15, "the service alert at the top")
        shop.service.start()
        self.wait_alert("south-1", "service", True, began, timeout=90)
        wait_for(lambda: self.logged("south-1", "service", began) == [False, True], 15,
                 "the service alert's beginning and end in the alerts log")

    def test_7_proof_of_play_of_two_days(self):
        days = [(datetime.date.today() - datetime.timedelta(days=n)).isoformat() for n in (2, 1)]
        expected_rows = []
        seconds = {}
        for number, name in enumerate(("north-1", "north-2"), 1):
            for day_number, day in enumerate(days, 1):
                track = 60 * number + day_number  # seconds, different for each shop and day
                lines = [f"{day} 09:00:00,старт,Demo,\"Hits, vol. {number}.wav\",,открытие",
                         f"{day} 09:01:00,конец,Demo,\"Hits, vol. {number}.wav\","
                         f"0:{track // 60:02}:{track % 60:02},доиграл",
                         f"{day} 09:01:00,старт,Demo,02 Second.wav,,следующий",
                         f"{day} 20:00:00,закрытие,,,,часы работы",
                         f"{day} 20:00:00,конец,Demo,02 Second.wav,{number}:00:00,закрытие"]
                path = os.path.join(self.shops[name].service.dir, "history", day + ".csv")
                with open(path, "w", encoding="utf-8", newline="") as out:
                    out.write(HISTORY_HEADER + "\n" + "\n".join(lines) + "\n")
                expected_rows += [name + "," + line for line in lines]
                seconds[(name, day)] = track + number * 3600
        expected = "shop," + HISTORY_HEADER + "\n" + "\n".join(expected_rows) + "\n"

        self.sign_in("vic")  # a viewer may download it
        self.driver.find_element(By.CSS_SELECTOR, "#proof summary").click()
        self.driver.find_element(By.CSS_SELECTOR, '#group option[value="north"]').click()
        self.driver.execute_script(
            "document.getElementById('proofFrom').value = arguments[0];"
            "document.getElementById('proofTo').value = arguments[1];", days[0], days[1])
        self.driver.find_element(By.ID, "proofShow").click()
        shown = lambda: self.driver.execute_script(  # noqa: E731
            "return [...document.querySelectorAll('#proofHours td[data-day]')].map((c) =>"
            " [c.parentElement.dataset.shop, c.dataset.day, Number(c.dataset.seconds),"
            " c.textContent])")
        want = [[name, day, seconds[(name, day)],
                 f"{seconds[(name, day)] // 3600}:{seconds[(name, day)] % 3600 // 60:02}"]
                for name in ("north-1", "north-2") for day in days]
        wait_for(lambda: shown() == want, 60, f"the hours table (shows {shown()})")
        self.assertEqual(self.driver.find_element(By.ID, "proofMissing").text, "")
        self.driver.save_screenshot(os.path.join(SHOTS, "office-proof.png"))
        download = self.driver.find_element(By.ID, "proofDownload")
        download.click()
        path = os.path.join(self.downloads.name, f"proof_{days[0]}_{days[1]}.csv")
        wait_for(lambda: os.path.exists(path), 60, "the download")
        with open(path, encoding="utf-8", newline="") as got:
            self.assertEqual(got.read(), expected)
        # A shop that is offline is left out and named; one the broker does not know is refused.
        fetch = lambda url: self.driver.execute_async_script(  # noqa: E731
            "fetch(arguments[0]).then(async (r) => arguments[1]([r.status,"
            " r.headers.get('X-Missing-Shops'), await r.text()]))", url)
        south = self.shops["south-1"]
        south.kill_link()
        self.wait_row("south-1", "online", "не в сети", 90)
        try:
            answer = fetch(f"/proof.csv?from={days[0]}&to={days[1]}&shops=north-1,south-1")
        finally:
            south.start_link()
        north_1 = [row for row in expected.splitlines() if row.startswith("north-1,")]
        self.assertEqual(answer, [200, "south-1",
                                  "shop," + HISTORY_HEADER + "\n" + "\n".join(north_1) + "\n"])
        refused = fetch(f"/proof.csv?from={days[0]}&to={days[1]}&shops=nowhere")
        self.assertEqual(refused[0], 400)
        self.assertIn("nowhere", refused[2])
        # Without a session there is no proof to download.
        request = urllib.request.Request(
            self.office.url + f"proof.csv?from={days[0]}&to={days[1]}")
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(request, timeout=30)
        self.assertEqual(refused.exception.code, 401)


    def test_8_a_week_pushed_to_a_group_lands_in_its_shops_only(self):
        self.sign_in("olga")
        self.tick_group("north", 2)
        north = ("north-1", "north-2")
        self.push("schedule", {"pushSchedule": "mon 09:00 13:00 Demo\nsat 10:00 18:00 Jazz"})
        self.wait_outcomes({s: "applied" for s in north})
        week = [("1", "0900", "1300", "Demo"), ("6", "1000", "1800", "Jazz")]
        for station in north:
            wait_for(lambda: self.shops[station].schedule() == week, 15, f"{station} schedule")
        self.assertEqual(self.shops["south-1"].schedule(), [])
        # A second week replaces the first: Monday kept, Saturday gone, Tuesday new.
        self.push("schedule", {"pushSchedule": "mon 09:00 13:00 Demo\ntue 08:00 12:00 Jazz"})
        wait_for(lambda: all(self.shops[s].schedule() == [
            ("1", "0900", "1300", "Demo"), ("2", "0800", "1200", "Jazz")] for s in north), 30,
            "the second week in place")
        self.wait_outcomes({s: "applied" for s in north})
        # A week a shop cannot take is refused whole, with the shop's reason, and changes nothing.
        self.push("schedule", {"pushSchedule": "wed 08:00 12:00 Nope"})
        self.wait_outcomes({s: "refused" for s in north})
        self.assertIn("no folder 'Nope'", self.outcome("north-1")[1])
        self.assertEqual(self.shops["north-2"].schedule(),
                         [("1", "0900", "1300", "Demo"), ("2", "0800", "1200", "Jazz")])
        self.assertEqual(self.shops["south-1"].schedule(), [])
        # One line per push and shop in the audit log, with its result.
        wait_for(lambda: len([e for e in self.office.audit()
                              if e.get("op") == "schedule" and "results" in e]) == 3, 30,
                 "three pushes audited")
        pushes = [e for e in self.office.audit() if e.get("op") == "schedule" and "results" in e]
        self.assertEqual(pushes[0]["args"], ["set", "mon", "09:00", "13:00", "Demo",
                                             "sat", "10:00", "18:00", "Jazz"])
        self.assertEqual(pushes[0]["results"], {"north-1": "applied", "north-2": "applied"})
        self.assertTrue(pushes[2]["results"]["north-1"].startswith("refused: "))
        # A mistake the page sees itself is never sent.
        self.push("schedule", {"pushSchedule": "mon 09:00 13:00"})
        wait_for(lambda: "строка 1" in self.driver.find_element(By.ID, "actionError").text, 15,
                 "the page's own refusal")

    def test_9_folder_and_announce_now_reach_the_group(self):
        self.sign_in("ann")
        self.tick_group("north", 2)
        north = ("north-1", "north-2")
        south_folder = self.cell("south-1", "folder")
        self.push("folder", {"pushFolder": "Jazz"})
        self.wait_outcomes({s: "applied" for s in north})
        for station in north:
            self.wait_row(station, "folder", "Jazz")
        self.push("announceNow", {"pushAnnounceNow": "jingle"})
        self.wait_outcomes({s: "applied" for s in north})
        for station in north:
            self.assertIn("anp jingle", self.shops[station].service.commands())
        # An announcement a shop does not have: refused by the shop, its reason shown.
        self.push("announceNow", {"pushAnnounceNow": "nothing"})
        self.wait_outcomes({s: "refused" for s in north})
        self.assertIn("(", self.outcome("north-2")[1])
        self.assertEqual(self.cell("south-1", "folder"), south_folder)
        self.assertFalse(any(c.startswith(("fcu", "anp"))
                             for c in self.shops["south-1"].service.commands()))
        # Opening hours and a volume step, one command each.
        self.push("hours", {"pushHoursDay": "sun", "pushHours": "closed"})
        self.wait_outcomes({s: "applied" for s in north})
        self.push("steps", {"pushStepWhat": "add", "pushStepDay": "sat", "pushStepTime": "17:00",
                            "pushStepVolume": "45"})
        self.wait_outcomes({s: "applied" for s in north})
        for station in north:
            commands = self.shops[station].service.commands()
            self.assertIn("hrs sun=closed", commands)
            self.assertIn("vsa sat.1700=29491", commands)

    def test_10_a_viewer_cannot_push(self):
        self.sign_in("vic")
        self.assertFalse(self.driver.find_element(By.ID, "push").is_displayed())
        for op, args in (("schedule", ["set", "mon", "09:00", "10:00", "Demo"]),
                         ("folder", ["Jazz"]), ("announce", ["play", "jingle"])):
            with self.subTest(op=op):
                self.driver.execute_script(
                    "document.getElementById('actionError').textContent = ''")
                self.forge(op, args, list(self.shops))
                wait_for(lambda: "viewer" in self.driver.execute_script(
                    "return document.getElementById('actionError').textContent"), 15,
                    "the refusal")
        self.assertFalse(any(e.get("user") == "vic" and e.get("sent")
                             for e in self.office.audit()))
        self.assertEqual(len([e for e in self.office.audit()
                              if e.get("user") == "vic" and e.get("op") in
                              ("schedule", "folder", "announce")]), 3)
        self.assertEqual(self.shops["south-1"].schedule(), [])


class Accounts(unittest.TestCase):
    def test_accounts_file_holds_hashes_only_for_its_owner(self):
        with tempfile.TemporaryDirectory() as directory:
            add_user(directory, "ann", "admin")
            add_user(directory, "olga", "operator", "north,mall")
            add_user(directory, "ann", "viewer")  # replaces, keeps one line
            path = os.path.join(directory, "office-accounts.txt")
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            with open(path) as accounts:
                lines = accounts.read().splitlines()
            self.assertEqual([line.split(":")[:3] for line in lines],
                             [["ann", "viewer", ""], ["olga", "operator", "north,mall"]])
            for line in lines:
                self.assertTrue(line.split(":")[3].startswith("$argon2id$"), line)
            text = "\n".join(lines)
            for password in PASSWORDS.values():
                self.assertNotIn(password, text)
            bad = subprocess.run([OFFICE, "--dir", directory, "--add-user", "eve", "--role",
                                  "root"], input="x\n", capture_output=True, text=True)
            self.assertEqual(bad.returncode, 1)
            self.assertIn("--role", bad.stderr)


class Settings(unittest.TestCase):
    def run_with(self, ini):
        with tempfile.TemporaryDirectory() as directory:
            if ini is not None:
                with open(os.path.join(directory, "office.ini"), "w") as out:
                    out.write(ini)
            return subprocess.run([OFFICE, "--dir", directory], capture_output=True, text=True,
                                  timeout=30)

    def test_settings_that_cannot_work_name_their_key(self):
        for ini, status, word in (
                (None, 0, "no broker"),
                ("[OFFICE]\n", 0, "no broker"),
                ("[OFFICE]\nbroker=127.0.0.1:99999\n", 1, "broker="),
                ("[OFFICE]\nbroker=127.0.0.1\nport=http\n", 1, "port="),
                ("[OFFICE]\nbroker=127.0.0.1\nlisten=everywhere\n", 1, "listen="),
                ("[OFFICE]\nbroker=127.0.0.1\nprefix=a/#\n", 1, "prefix="),
                ("[OFFICE]\nbroker=127.0.0.1\nalert_offline=0\n", 1, "alert_offline="),
                ("[OFFICE]\nbroker=127.0.0.1\nalert_track=ten\n", 1, "alert_track="),
                ("[OFFICE]\nbroker=127.0.0.1\npassword_file=/nonexistent\n", 1,
                 "password_file=")):
            with self.subTest(ini=ini):
                done = self.run_with(ini)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(word, done.stderr)


class SignIn(unittest.TestCase):
    def test_wrong_passwords_are_limited_per_address(self):
        broker = Broker()
        office = Office(broker.port)
        try:
            statuses = [office.login("ann", "wrong") for _ in range(5)]
            self.assertEqual(statuses, [403] * 5)
            # Locked out now: even the right password is not checked.
            self.assertEqual(office.login("ann", "wrong"), 429)
            self.assertEqual(office.login("ann", PASSWORDS["ann"]), 429)
        finally:
            office.close()
            broker.close()

    def test_the_pages_socket_needs_a_session_its_origin_and_a_known_host(self):
        broker = Broker()
        office = Office(broker.port)
        try:
            self.assertEqual(office.login("nobody", "x"), 403)
            answer = urllib.request.urlopen(urllib.request.Request(
                office.url + "login", data=f"user=vic&password={PASSWORDS['vic']}".encode(),
                method="POST"), timeout=30)
            self.assertEqual(answer.status, 204)
            cookie = answer.headers["Set-Cookie"]
            for part in ("HttpOnly", "SameSite=Strict", "Path=/"):
                self.assertIn(part, cookie)
            session = cookie.split(";")[0]
            here = f"127.0.0.1:{office.port}"
            for host, origin, cookies, status in (
                    (here, f"http://{here}", session, 101),
                    (here, "http://evil.example", session, 403),
                    (here, f"http://{here}", "", 401),
                    ("evil.example", "http://evil.example", session, 421)):
                with self.subTest(host=host, origin=origin, cookies=cookies):
                    self.assertEqual(upgrade(office.port, host, origin, cookies), status)
        finally:
            office.close()
            broker.close()


class PortLimits(unittest.TestCase):
    """The caps PageServer's guard keeps, on the office's own port."""

    def setUp(self):
        self.broker = Broker()
        self.office = Office(self.broker.port)
        self.addCleanup(self.broker.close)
        self.addCleanup(self.office.close)

    def connect(self):
        connection = socket.create_connection(("127.0.0.1", self.office.port), timeout=60)
        self.addCleanup(connection.close)
        return connection

    def answer(self, connection):
        """All the office sends until it closes (b"" when it closes without a word)."""
        data = b""
        try:
            while chunk := connection.recv(65536):
                data += chunk
        except ConnectionResetError:
            pass
        return data

    def request(self, connection, extra=b"Connection: close\r\n"):
        connection.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n"
                           % (self.office.port, extra))

    def test_oversized_requests_are_answered_and_closed(self):
        host = f"Host: 127.0.0.1:{self.office.port}\r\n".encode()
        for send, status in (
                (lambda c: self.request(c, b"X-Pad: " + b"a" * 9000 + b"\r\n"), b"431"),
                (lambda c: c.sendall(b"POST /login HTTP/1.1\r\n" + host +
                                     b"Content-Length: 4096\r\n\r\n" + b"u" * 4096), b"413"),
                (self.request, b"200")):
            with self.subTest(status=status):
                connection = self.connect()
                send(connection)
                self.assertTrue(self.answer(connection).startswith(b"HTTP/1.1 " + status))

    def test_connections_per_address_are_capped(self):
        # 32 an address; the fixture's own check that the port is open may still count. Kept
        # alive, so no answered one makes room for another.
        held = [self.connect() for _ in range(40)]
        answered = 0
        for connection in held:
            try:
                self.request(connection, b"")
                answered += connection.recv(12).startswith(b"HTTP/1.1 200")
            except (ConnectionResetError, BrokenPipeError):
                pass
        self.assertLessEqual(answered, 32)
        self.assertGreaterEqual(answered, 31)

    def test_slow_and_silent_connections_are_cut(self):
        slow = self.connect()
        slow.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{self.office.port}\r\n".encode())
        silent = self.connect()
        self.assertTrue(self.answer(slow).startswith(b"HTTP/1.1 408"))
        # Cut by the office's limits (10 s); the socket's own 60 s timeout would raise.
        self.assertEqual(self.answer(silent), b"")


def upgrade(port, host, origin, cookies):
    """The status of a WebSocket upgrade of /ws with these headers."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.putrequest("GET", "/ws", skip_host=True)
        for name, value in (("Host", host), ("Origin", origin), ("Upgrade", "websocket"),
                            ("Connection", "Upgrade"), ("Sec-WebSocket-Version", "13"),
                            ("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==")):
            connection.putheader(name, value)
        if cookies:
            connection.putheader("Cookie", cookies)
        connection.endheaders()
        return connection.getresponse().status
    finally:
        connection.close()


if __name__ == "__main__":
    unittest.main()
