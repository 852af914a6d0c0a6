// The web remote's page: shows what the service reports, line by line as the desktop client
// does, and sends the operator's actions to the bridge, which turns them into command lines.
"use strict";

const $ = (id) => document.getElementById(id);

const DayNames = ["воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"];
const DayAbbrev = ["вс", "пн", "вт", "ср", "чт", "пт", "сб"];
const WeekOrder = [1, 2, 3, 4, 5, 6, 0];
const WeekdayKeys = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];
const StateCaptions = { ply: "играет", pau: "пауза", sto: "остановлен" };
const ShownFolders = 200; // list items drawn at most; the search narrows the rest
const VolumeRestMs = 500; // the slider must rest this long before its position is sent

const view = {
  folders: [],
  currentFolder: null,
  selectedFolder: null,
  shedule: [], // "sha" arguments in the service's order
  hours: {}, // weekday -> "HHMM-HHMM" or "closed"; a day not here is open all day
  steps: new Map(), // "0900" or "sat.0900" -> volume
  dates: new Map(), // special day's key ("2026-12-24", "--12-25") -> value ("closed", "0900-1400;folder=X")
  announcements: [], // {name, keys: Map} in the service's order
  announcing: "", // the message that plays now
  serviceUp: false,
  pageUp: false,
  signingIn: false, // the PIN form is shown: the link is not the question then
  starting: true, // no answer from the remote yet: neither up nor known to be down
  state: "", // the transport state the service last reported: "ply", "pau" or "sto"
  outputProblem: "", // why nothing can be heard, as the service reports it; empty: it can
  stream: "", // a stream folder's stream: "live" or "fallback"; empty: no stream folder
  shuffle: false, // as the service last reported it
  crossfade: "0", // seconds, as the service last reported it; it says nothing while off
  zone: null, // the zone shown: "" the main service; null before the remote said
};

let socket = null;
let reconnectPause = 1000;
let reconnectTimer = null;
let zonesTold = false; // this socket was given the zone list
let foldersDirty = false;
let sheduleDirty = false;
let daypartsDirty = false;
let announcementsDirty = false;

// --- connection to the bridge -------------------------------------------------------------

function connect() {
  clearTimeout(reconnectTimer);
  if (socket) return; // a switch of zone connected meanwhile
  const zone = chosenZone();
  socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws" +
    (zone ? "?zone=" + encodeURIComponent(zone) : ""));
  zonesTold = false;
  socket.onopen = () => {
    view.pageUp = true;
    view.starting = false;
    reconnectPause = 1000;
    showLink();
  };
  socket.onmessage = (event) => receive(JSON.parse(event.data));
  socket.onclose = async () => {
    socket = null;
    view.pageUp = false;
    showLink();
    // A refused WebSocket tells the page nothing; the session check tells a missing sign-in
    // from a remote that is away.
    try {
      const answer = await fetch("/session", { cache: "no-store" });
      if (answer.status === 401) {
        showSignIn("");
        return;
      }
    } catch {
      // the remote itself is away: try again below
    }
    if (socket) return; // another zone's socket took its place
    view.starting = false;
    showLink();
    reconnectTimer = setTimeout(connect, reconnectPause);
    reconnectPause = Math.min(reconnectPause * 2, 10000);
  };
}

function send(command) {
  if (!socket || socket.readyState !== WebSocket.OPEN || !view.serviceUp) {
    say("нет подключения");
    return false;
  }
  say("");
  socket.send(JSON.stringify(command));
  return true;
}

// Forgets what the service reported: it sends it all again, or another zone's comes instead.
function forget() {
  view.folders = [];
  view.currentFolder = null;
  view.shedule = [];
  view.hours = {};
  view.steps = new Map();
  view.dates = new Map();
  view.announcements = [];
  view.announcing = "";
  $("track").textContent = "—";
  view.state = "";
  view.outputProblem = "";
  view.stream = "";
  view.crossfade = "0";
  showCrossfade();
  foldersDirty = sheduleDirty = daypartsDirty = announcementsDirty = true;
}

function receive(message) {
  if (message.t === "zones") {
    showZones(message);
  } else if (message.t === "link") {
    // A remote without zones says nothing of them: the page shows the main service alone.
    if (!zonesTold) showZones({ zone: "", zones: [] });
    view.serviceUp = message.up;
    // The service sends its whole state again; nothing old may mix with it.
    if (message.up) forget();
    showLink();
  } else if (message.t === "lines") {
    message.l.forEach(apply);
  } else if (message.t === "refused") {
    say(message.text);
  }
  redraw();
}

function redraw() {
  if (foldersDirty) drawDateFolders();
  if (foldersDirty) drawFolders();
  if (sheduleDirty) drawWeek();
  if (daypartsDirty) drawDayparts();
  if (announcementsDirty) drawAnnouncements();
  showPlayer();
  holdControls();
}

const linkUp = () => view.pageUp && view.serviceUp;

function showLink() {
  const link = $("link");
  const up = linkUp();
  if (view.signingIn || view.starting) {
    link.className = "wait";
    link.textContent = view.signingIn ? "состояние: нужен PIN" : "состояние: подключение…";
  } else {
    link.className = up ? "up" : "down";
    link.textContent = !view.pageUp ? "состояние: нет связи с пультом"
      : up ? "состояние: подключено" : "состояние: нет подключения";
  }
  const away = !up && !view.signingIn && !view.starting;
  document.body.classList.toggle("stale", away);
  $("offline").hidden = !away;
  $("offline").textContent = !view.pageUp
    ? "Нет связи с пультом. Кнопки не работают, пока связь не вернётся; показано то, что было известно до этого."
    : "Нет связи со службой музыки. Кнопки не работают, пока связь не вернётся; показано то, что было известно до этого.";
  // What went wrong before is no news once the connection is back.
  if (up) say("");
  showPlayer();
  holdControls();
}

// While the service is away nothing can be done, and nothing is shown as if it could: every
// control is disabled, and enabled again (those this disabled) once it is back.
function holdControls() {
  const away = !linkUp();
  for (const control of $("remote").querySelectorAll("button, input, select, a.button")) {
    if (away && !control.disabled && !control.dataset.held) {
      control.dataset.held = "1";
      if (control.tagName === "A") control.setAttribute("aria-disabled", "true");
      else control.disabled = true;
    } else if (!away && control.dataset.held) {
      delete control.dataset.held;
      if (control.tagName === "A") control.removeAttribute("aria-disabled");
      else control.disabled = false;
    }
  }
}

// The transport state on its buttons and caption, and shuffle, as the service last reported
// them; unknown while it is away.
function showPlayer() {
  const known = linkUp() ? view.state : "";
  const caption = StateCaptions[known] || (linkUp() ? "" : "состояние неизвестно");
  // Nothing can be heard: said beside the state, the reason on hover.
  const lost = linkUp() && view.outputProblem !== "";
  const stream = linkUp() && view.stream !== "" ? ", stream: " + view.stream : "";
  $("status").textContent = (lost ? caption + ", нет звука" : caption) + stream;
  $("status").title = lost ? "нет звукового выхода: " + view.outputProblem : "";
  for (const [id, state] of [["play", "ply"], ["pause", "pau"], ["stop", "sto"]])
    $(id).setAttribute("aria-pressed", known === state ? "true" : "false");
  const shuffle = linkUp() && view.shuffle;
  $("shuffle").setAttribute("aria-pressed", shuffle ? "true" : "false");
  $("shuffle").textContent = shuffle ? "вперемешку: включено" : "вперемешку: выключено";
}

function say(text) {
  $("message").textContent = text;
}

// --- zones: a tab for each service of the machine, when it has zones -----------------------

const ZoneKey = "sonvex.zone"; // the zone last chosen on this phone

function chosenZone() {
  try {
    return localStorage.getItem(ZoneKey) || "";
  } catch {
    return ""; // storage refused: the main service
  }
}

function chooseZone(zone) {
  try {
    localStorage.setItem(ZoneKey, zone);
  } catch {
    // not kept across a reload, nothing more
  }
}

// The zone whose state the page shows from now on.
function showingZone(zone) {
  if (view.zone !== null && view.zone !== zone) {
    // Nothing of the zone before may show as this one's, nor be sent to it.
    forget();
    view.selectedFolder = null;
    clearTimeout(volumeTimer);
    volumeTimer = null;
    volumeWaiting = null;
  }
  view.zone = zone;
  historyLink();
}

function showZones(message) {
  zonesTold = true;
  showingZone(message.zone);
  // A choice whose zone is gone gives way to the one the remote gave; without zones the phone
  // keeps nothing.
  if (message.zones.length && !message.zones.some((zone) => zone.name === chosenZone()))
    chooseZone(message.zone);
  const tabs = document.createDocumentFragment();
  for (const { name, label, up } of message.zones) {
    const tab = document.createElement("button");
    tab.type = "button";
    tab.className = up ? "zone" : "zone down";
    tab.dataset.zone = name;
    tab.textContent = label;
    tab.setAttribute("aria-pressed", name === view.zone ? "true" : "false");
    if (!up) {
      const away = document.createElement("span");
      away.className = "away";
      away.textContent = " · нет связи";
      tab.title = "нет подключения к службе этой зоны";
      tab.appendChild(away);
    }
    tabs.appendChild(tab);
  }
  $("zones").replaceChildren(tabs);
  $("zones").hidden = !message.zones.length || view.signingIn;
}

$("zones").addEventListener("click", (event) => {
  const tab = event.target.closest("button.zone");
  if (!tab || tab.dataset.zone === view.zone) return;
  const zone = tab.dataset.zone;
  chooseZone(zone);
  showingZone(zone);
  for (const other of $("zones").querySelectorAll("button.zone"))
    other.setAttribute("aria-pressed", other === tab ? "true" : "false");
  // The page's socket belongs to one zone: another one is opened at once.
  if (socket) {
    socket.onclose = socket.onmessage = null;
    socket.close();
    socket = null;
  }
  view.pageUp = view.serviceUp = false;
  view.starting = true;
  say("");
  showLink();
  redraw();
  connect();
});

// --- lines from the service ----------------------------------------------------------------

function apply(line) {
  const name = line.slice(0, 3);
  const argument = line.slice(4);
  switch (name) {
    case "vol": receiveVolume(parseInt(argument, 10)); break;
    case "fcl": view.folders = []; foldersDirty = true; break;
    case "fad": view.folders.push(argument); foldersDirty = true; break;
    case "fcu": view.currentFolder = argument; foldersDirty = true; break;
    case "tra": $("track").textContent = argument || "—"; break;
    case "shu": view.shuffle = argument === "1"; break;
    case "cfd": view.crossfade = argument; showCrossfade(); break;
    case "trs": if (StateCaptions[argument]) view.state = argument; break;
    case "out": view.outputProblem = argument.startsWith("lost ") ? argument.slice(5) : ""; break;
    case "stm": view.stream = argument === "off" ? "" : argument; break;
    case "sha": view.shedule.push(argument); sheduleDirty = true; break;
    case "hrs": {
      const [key, value] = argument.split("=", 2);
      const day = WeekdayKeys.indexOf(key.toLowerCase());
      if (day < 0) break;
      if (value) view.hours[day] = value; else delete view.hours[day];
      daypartsDirty = true;
      break;
    }
    case "vsa": {
      const [key, value] = argument.split("=", 2);
      view.steps.set(key.toLowerCase(), Number(value));
      daypartsDirty = true;
      break;
    }
    case "vsd": view.steps.delete(argument.toLowerCase()); daypartsDirty = true; break;
    case "dta": {
      const equals = argument.indexOf("=");
      if (equals > 0) view.dates.set(argument.slice(0, equals), argument.slice(equals + 1));
      daypartsDirty = true;
      break;
    }
    case "dtd": view.dates.delete(argument); daypartsDirty = true; break;
    case "shd": {
      const index = parseInt(argument, 10);
      if (index >= 0 && index < view.shedule.length) view.shedule.splice(index, 1);
      sheduleDirty = true;
      break;
    }
    case "ana": {
      const entry = splitAnnouncement(argument);
      const at = view.announcements.findIndex((a) => sameName(a.name, entry.name));
      if (at >= 0) view.announcements[at] = entry; else view.announcements.push(entry);
      announcementsDirty = true;
      break;
    }
    case "and":
      view.announcements = view.announcements.filter((a) => !sameName(a.name, argument));
      announcementsDirty = true;
      break;
    case "anc": view.announcing = argument; announcementsDirty = true; break;
  }
}

// --- transport -------------------------------------------------------------------------------

$("prev").onclick = () => send({ cmd: "trp" });
$("next").onclick = () => send({ cmd: "trn" });
$("play").onclick = () => send({ cmd: "trs", state: "ply" });
$("pause").onclick = () => send({ cmd: "trs", state: "pau" });
$("stop").onclick = () => send({ cmd: "trs", state: "sto" });
// The button shows the new state only when the service reports it.
$("shuffle").onclick = () => send({ cmd: "shu", on: !view.shuffle });

// The field shows what the service reported, except while it is being edited.
function showCrossfade() {
  if (document.activeElement !== $("crossfade")) $("crossfade").value = view.crossfade;
}
$("crossfade").onchange = () => {
  const seconds = $("crossfade").value.trim();
  if (/^\d{1,2}(\.\d{1,3})?$/.test(seconds) && Number(seconds) <= 10)
    send({ cmd: "cfd", seconds: seconds });
  else say("переход: секунды от 0 до 10");
};
$("crossfade").onblur = showCrossfade;

// --- volume: one "vol" once the slider rests, as the desktop client's countdown ---------------

let volumeTimer = null;
let volumeHeld = false; // a finger or the mouse is on the slider: other clients' volumes wait
let volumeWaiting = null; // the latest of them, shown once the slider is let go

function showVolumeText() {
  $("volumeText").textContent = Math.round($("volume").value / 655.35) + "%";
}

function volumeRests() {
  volumeTimer = null;
  send({ cmd: "vol", value: Number($("volume").value) });
}

function receiveVolume(value) {
  if (Number.isNaN(value)) return;
  if (volumeHeld) {
    volumeWaiting = value;
    return;
  }
  $("volume").value = Math.max(0, Math.min(65535, value));
  showVolumeText();
}

$("volume").addEventListener("input", () => {
  showVolumeText();
  clearTimeout(volumeTimer);
  volumeTimer = setTimeout(volumeRests, VolumeRestMs);
});
$("volume").addEventListener("pointerdown", () => { volumeHeld = true; });
for (const end of ["pointerup", "pointercancel", "change"])
  $("volume").addEventListener(end, () => {
    volumeHeld = false;
    // Untouched by this hand, the slider follows the others again; a move of its own is sent.
    if (volumeWaiting !== null && volumeTimer === null) receiveVolume(volumeWaiting);
    volumeWaiting = null;
  });

// --- folders ---------------------------------------------------------------------------------

function matching(query, limit) {
  const wanted = query.trim().toLocaleLowerCase();
  const found = [];
  let total = 0;
  for (const folder of view.folders) {
    if (wanted && !folder.toLocaleLowerCase().includes(wanted)) continue;
    if (found.length < limit) found.push(folder);
    total++;
  }
  return { found, total };
}

function drawFolders() {
  foldersDirty = false;
  $("currentFolder").textContent = view.currentFolder || "—";
  const { found, total } = matching($("folderSearch").value, ShownFolders);
  const list = document.createDocumentFragment();
  for (const folder of found) {
    const item = document.createElement("li");
    item.textContent = folder;
    item.dataset.folder = folder;
    item.setAttribute("role", "option");
    if (folder === view.currentFolder) item.classList.add("current");
    if (folder === view.selectedFolder) item.setAttribute("aria-selected", "true");
    list.appendChild(item);
  }
  $("folderList").replaceChildren(list);
  $("folderMore").textContent = total > found.length
    ? `показано ${found.length} из ${total}, уточните поиск` : "";
  drawSheduleFolders();
}

function later(action, ms) {
  let timer = null;
  return () => { clearTimeout(timer); timer = setTimeout(action, ms); };
}

$("folderSearch").addEventListener("input", later(drawFolders, 80));
$("folderList").addEventListener("click", (event) => {
  const item = event.target.closest("li");
  if (!item) return;
  view.selectedFolder = item.dataset.folder;
  for (const other of $("folderList").querySelectorAll("[aria-selected]")) other.removeAttribute("aria-selected");
  item.setAttribute("aria-selected", "true");
});
$("folderChange").onclick = () => {
  if (view.selectedFolder === null) {
    say("сначала выберите папку в списке, потом нажмите «сменить»");
    return;
  }
  send({ cmd: "fcu", folder: view.selectedFolder });
};
$("message").onclick = () => say("");
$("folderRefresh").onclick = () => send({ cmd: "frf" });

// --- schedule --------------------------------------------------------------------------------

// "108301200Jazz" -> {day: 1, from: "0830", to: "1200", folder: "Jazz"}, as the service cuts it.
function splitShedule(argument) {
  const text = argument.slice(0, 100);
  return { day: parseInt(text.slice(0, 1), 10), from: text.slice(1, 5), to: text.slice(5, 9), folder: text.slice(9, 209) };
}

const clock = (hhmm) => hhmm.slice(0, 2) + ":" + hhmm.slice(2, 4);

function displayLine(entry) {
  return (DayAbbrev[entry.day] || "??") + "   " + clock(entry.from) + " - " + clock(entry.to) + "   " + entry.folder;
}

// A button of a list row; the list's own click handler tells them apart by class.
function rowButton(className, title, text) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.title = title;
  button.textContent = text;
  return button;
}

function drawWeek() {
  sheduleDirty = false;
  const week = document.createDocumentFragment();
  for (const day of WeekOrder) {
    const windows = view.shedule
      .map((argument, index) => ({ index, argument, entry: splitShedule(argument) }))
      .filter((item) => item.entry.day === day)
      .sort((a, b) => a.entry.from.localeCompare(b.entry.from));
    const block = document.createElement("div");
    block.className = "day";
    const title = document.createElement("h3");
    title.textContent = DayNames[day];
    if (!windows.length) {
      const none = document.createElement("span");
      none.className = "empty";
      none.textContent = " — нет интервалов";
      title.appendChild(none);
    }
    block.appendChild(title);
    for (const { index, argument, entry } of windows) {
      const row = document.createElement("div");
      row.className = "window";
      row.dataset.index = index;
      row.dataset.entry = argument;
      const time = document.createElement("time");
      time.textContent = clock(entry.from) + " – " + clock(entry.to);
      const folder = document.createElement("span");
      folder.textContent = entry.folder;
      const remove = rowButton("remove", "удалить интервал", "✕");
      row.append(time, folder, remove);
      block.appendChild(row);
    }
    week.appendChild(block);
  }
  $("week").replaceChildren(week);
}

$("week").addEventListener("click", (event) => {
  const button = event.target.closest("button.remove");
  if (!button) return;
  const row = button.closest(".window");
  send({ cmd: "shd", index: Number(row.dataset.index), entry: row.dataset.entry });
});

function drawSheduleFolders() {
  const select = $("sheduleFolder");
  const kept = select.value;
  const { found } = matching($("sheduleSearch").value, ShownFolders);
  const options = document.createDocumentFragment();
  for (const folder of found) options.appendChild(new Option(folder, folder, false, folder === kept));
  select.replaceChildren(options);
}
$("sheduleSearch").addEventListener("input", later(drawSheduleFolders, 80));

// The desktop dialog's field check: at most two characters, not empty, one digit gets a "0"
// in front, then two decimal digits within the bound.
function timeField(id, maximum) {
  const input = $(id);
  let text = input.value;
  let good = text.length >= 1 && text.length <= 2;
  if (good && text.length === 1) input.value = text = "0" + text;
  good = good && /^[0-9]{2}$/.test(text) && Number(text) <= maximum;
  input.classList.toggle("invalid", !good);
  return good ? text : null;
}

// Whether a new window meets an old one of the same weekday; touching counts.
function windowsMeet(from, to, oldFrom, oldTo) {
  const inRange = (value, low, high) => low <= value && value <= high;
  const [f, t, of, ot] = [from, to, oldFrom, oldTo].map(Number);
  return inRange(f, of, ot) || inRange(t, of, ot) || inRange(of, f, t) || inRange(ot, f, t);
}

$("sheduleAdd").addEventListener("submit", (event) => {
  event.preventDefault();
  const fields = [timeField("fromHour", 23), timeField("fromMinute", 59), timeField("toHour", 23), timeField("toMinute", 59)];
  if (fields.includes(null)) return;
  const folder = $("sheduleFolder").value;
  if (!folder) return;
  const day = Number($("day").value);
  const from = fields[0] + fields[1];
  const to = fields[2] + fields[3];
  for (const argument of view.shedule) {
    const old = splitShedule(argument);
    if (old.day === day && windowsMeet(from, to, old.from, old.to)) {
      say("указанное время попадает в существующий интервал:\n" + displayLine(old));
      return;
    }
  }
  send({ cmd: "sha", day, fromHour: fields[0], fromMinute: fields[1], toHour: fields[2], toMinute: fields[3], folder });
});

// --- opening hours and volume steps ----------------------------------------------------------

const percent = (volume) => Math.round(volume / 655.35) + "%";
// "9:05" or "09:05" as "0905", shown back as "09:05"; nothing for what is no time of day.
function hhmm(input) {
  const match = /^([0-9]{1,2}):([0-9]{2})$/.exec(input.value.trim());
  if (!match || Number(match[1]) > 23 || Number(match[2]) > 59) return null;
  const hour = match[1].padStart(2, "0");
  input.value = hour + ":" + match[2];
  return hour + match[2];
}

function hoursText(value) {
  if (value === undefined) return "весь день";
  if (value.toLowerCase() === "closed") return "закрыто";
  return clock(value.slice(0, 4)) + " – " + clock(value.slice(5, 9));
}

function drawDayparts() {
  daypartsDirty = false;
  const days = document.createDocumentFragment();
  for (const day of WeekOrder) {
    const item = document.createElement("li");
    item.textContent = DayNames[day] + ": " + hoursText(view.hours[day]);
    days.appendChild(item);
  }
  $("hoursList").replaceChildren(days);

  // Every-day steps first, then each weekday's, each by time.
  const order = (key) => {
    const [day, time] = key.includes(".") ? key.split(".") : ["", key];
    return [day ? WeekOrder.indexOf(WeekdayKeys.indexOf(day)) : -1, time];
  };
  const keys = [...view.steps.keys()].sort((a, b) => {
    const [da, ta] = order(a);
    const [db, tb] = order(b);
    return da - db || ta.localeCompare(tb);
  });
  const steps = document.createDocumentFragment();
  for (const key of keys) {
    const [day, time] = key.includes(".") ? key.split(".") : [null, key];
    const row = document.createElement("div");
    row.className = "window step";
    row.dataset.key = key;
    const when = document.createElement("time");
    when.textContent = clock(time);
    const what = document.createElement("span");
    what.textContent = (day ? DayNames[WeekdayKeys.indexOf(day)] : "каждый день") + " — " + percent(view.steps.get(key));
    const remove = rowButton("remove", "удалить это время", "✕");
    row.append(when, what, remove);
    steps.appendChild(row);
  }
  if (!keys.length) {
    const none = document.createElement("p");
    none.className = "empty";
    none.textContent = "громкость не меняется по времени";
    steps.appendChild(none);
  }
  $("stepList").replaceChildren(steps);
  drawDates();
}

// --- special days ----------------------------------------------------------------------------

// "closed", "0900-1400", "folder=X" or "0900-1400;folder=X" in words.
function dateText(value) {
  const folderAt = value.toLowerCase().indexOf("folder=");
  const hours = folderAt < 0 ? value : value.slice(0, Math.max(folderAt - 1, 0));
  const parts = [];
  if (hours) parts.push(hoursText(hours));
  if (folderAt >= 0) parts.push("папка " + value.slice(folderAt + 7));
  return parts.join(", ");
}

function drawDates() {
  const rows = document.createDocumentFragment();
  for (const key of [...view.dates.keys()].sort()) {
    const row = document.createElement("div");
    row.className = "window date";
    row.dataset.key = key;
    const when = document.createElement("time");
    when.textContent = key;
    const what = document.createElement("span");
    what.textContent = dateText(view.dates.get(key));
    row.append(when, what, rowButton("remove", "удалить особый день", "✕"));
    rows.appendChild(row);
  }
  if (!view.dates.size) {
    const none = document.createElement("p");
    none.className = "empty";
    none.textContent = "особых дней нет";
    rows.appendChild(none);
  }
  $("dateList").replaceChildren(rows);
}

function drawDateFolders() {
  const select = $("dateFolder");
  const kept = select.value;
  const options = document.createDocumentFragment();
  options.appendChild(new Option("папка по расписанию", "", false, kept === ""));
  for (const folder of view.folders) options.appendChild(new Option(folder, folder, false, folder === kept));
  select.replaceChildren(options);
}

$("dateKind").addEventListener("change", () => {
  const kind = $("dateKind").value;
  $("dateOpen").disabled = $("dateClose").disabled = kind !== "window";
  // A closed day plays nothing, so it has no folder.
  $("dateFolder").disabled = kind === "closed";
});
$("dateKind").dispatchEvent(new Event("change"));

const DateKeyPattern = /^([0-9]{4}-[0-9]{2}-[0-9]{2}(\.\.[0-9]{4}-[0-9]{2}-[0-9]{2})?|--[0-9]{2}-[0-9]{2})$/;

$("dateForm").addEventListener("submit", (event) => {
  event.preventDefault();
  const key = $("dateKey").value.trim();
  const kind = $("dateKind").value;
  const folder = kind === "closed" ? "" : $("dateFolder").value;
  let hours = kind === "closed" ? "closed" : "";
  let good = DateKeyPattern.test(key);
  $("dateKey").classList.toggle("invalid", !good);
  if (kind === "window") {
    const open = hhmm($("dateOpen"));
    const close = hhmm($("dateClose"));
    $("dateOpen").classList.toggle("invalid", !open);
    $("dateClose").classList.toggle("invalid", !close || close === open);
    good = good && open && close && open !== close;
    hours = open + "-" + close;
  }
  // A day like its weekday in every way is no special day.
  $("dateFolder").classList.toggle("invalid", kind === "weekday" && !folder);
  if (!good || (kind === "weekday" && !folder)) return;
  send({ cmd: "dta", date: key, hours, folder });
});

$("dateList").addEventListener("click", (event) => {
  const button = event.target.closest("button.remove");
  if (button) send({ cmd: "dtd", date: button.closest(".date").dataset.key });
});

$("hoursKind").addEventListener("change", () => {
  const timed = $("hoursKind").value === "window";
  $("hoursOpen").disabled = $("hoursClose").disabled = !timed;
});

$("hoursForm").addEventListener("submit", (event) => {
  event.preventDefault();
  const kind = $("hoursKind").value;
  let hours = kind === "closed" ? "closed" : "";
  if (kind === "window") {
    const open = hhmm($("hoursOpen"));
    const close = hhmm($("hoursClose"));
    $("hoursOpen").classList.toggle("invalid", !open);
    $("hoursClose").classList.toggle("invalid", !close || close === open);
    if (!open || !close || open === close) return;
    hours = open + "-" + close;
  }
  send({ cmd: "hrs", day: Number($("hoursDay").value), hours });
});

$("stepVolume").addEventListener("input", () => { $("stepVolumeText").textContent = percent($("stepVolume").value); });

$("stepForm").addEventListener("submit", (event) => {
  event.preventDefault();
  const time = hhmm($("stepTime"));
  $("stepTime").classList.toggle("invalid", !time);
  if (!time) return;
  send({ cmd: "vsa", day: Number($("stepDay").value), time, volume: Number($("stepVolume").value) });
});

$("stepList").addEventListener("click", (event) => {
  const button = event.target.closest("button.remove");
  if (button) send({ cmd: "vsd", key: button.closest(".step").dataset.key });
});

// --- announcements: shown only for a service that has some or plays one ---------------------

// Names are compared as the service compares them: ASCII letters without regard to case.
const sameName = (a, b) => a.replace(/[A-Z]/g, (c) => c.toLowerCase()) === b.replace(/[A-Z]/g, (c) => c.toLowerCase());

// "jingle;file=j.ogg;every_tracks=5" -> {name: "jingle", keys: Map {file -> j.ogg, ...}}
function splitAnnouncement(argument) {
  const [name, ...pairs] = argument.split(";");
  const keys = new Map();
  for (const pair of pairs) {
    const equals = pair.indexOf("=");
    if (equals > 0) keys.set(pair.slice(0, equals).toLowerCase(), pair.slice(equals + 1));
  }
  return { name, keys };
}

// "каждый 21 трек", "каждые 3 трека", "каждые 50 треков", as Russian counts them.
function everyTracks(text) {
  const n = Number(text);
  const [ten, hundred] = [n % 10, n % 100];
  if (ten === 1 && hundred !== 11) return "каждый " + text + " трек";
  if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14)) return "каждые " + text + " трека";
  return "каждые " + text + " треков";
}

function announcementText(keys) {
  const parts = [];
  if (keys.has("every_tracks")) parts.push(everyTracks(keys.get("every_tracks")));
  if (keys.has("every_minutes")) parts.push("каждые " + keys.get("every_minutes") + " мин");
  if (keys.has("at")) parts.push("в " + clock(keys.get("at")));
  if (keys.has("days")) parts.push(keys.get("days").split(",").map((d) => DayAbbrev[WeekdayKeys.indexOf(d)] || d).join(" "));
  parts.push((keys.get("mode") || "").toLowerCase() === "duck" ? "поверх музыки" : "между треками");
  return parts.join(", ") + " — " + (keys.get("file") || "");
}

function drawAnnouncements() {
  announcementsDirty = false;
  $("announcements").hidden = !view.announcements.length && !view.announcing;
  $("announcing").hidden = !view.announcing;
  $("announcing").textContent = view.announcing ? "объявление: " + view.announcing : "";
  const rows = document.createDocumentFragment();
  for (const { name, keys } of view.announcements) {
    const row = document.createElement("div");
    row.className = "window announcement";
    row.dataset.name = name;
    const what = document.createElement("span");
    const title = document.createElement("b");
    title.textContent = name;
    what.append(title, document.createElement("br"), announcementText(keys));
    const play = rowButton("play", "объявить сейчас, поверх музыки", "объявить");
    play.disabled = view.announcing !== "";
    const remove = rowButton("remove", "удалить объявление", "✕");
    row.append(what, play, remove);
    rows.appendChild(row);
  }
  $("announcementList").replaceChildren(rows);
}

$("announcementList").addEventListener("click", (event) => {
  const button = event.target.closest("button");
  if (!button) return;
  const name = button.closest(".announcement").dataset.name;
  send({ cmd: button.classList.contains("play") ? "anp" : "and", name });
});

$("announcementTrigger").addEventListener("change", () => {
  $("announcementValue").value = $("announcementTrigger").value === "at" ? "09:00" : "5";
});

$("announcementForm").addEventListener("submit", (event) => {
  event.preventDefault();
  const name = $("announcementName").value.trim();
  const file = $("announcementFile").value.trim();
  const trigger = $("announcementTrigger").value;
  const input = $("announcementValue");
  let value = null;
  if (trigger === "at") value = hhmm(input);
  else if (/^[0-9]{1,5}$/.test(input.value.trim()) && Number(input.value) > 0) value = String(Number(input.value));
  $("announcementName").classList.toggle("invalid", !name);
  $("announcementFile").classList.toggle("invalid", !file);
  input.classList.toggle("invalid", value === null);
  if (!name || !file || value === null) return;
  const keys = { file, [trigger]: value, mode: $("announcementMode").value };
  send({ cmd: "ana", name, keys });
});

// --- play history: a CSV of a range of days -------------------------------------------------

const MaxHistoryDays = 366;

function isoDate(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
}

function historyLink() {
  $("historyLink").href = "/history.csv?from=" + encodeURIComponent($("historyFrom").value) +
    "&to=" + encodeURIComponent($("historyTo").value) +
    (view.zone ? "&zone=" + encodeURIComponent(view.zone) : "");
}

for (const id of ["historyFrom", "historyTo"]) {
  $(id).addEventListener("input", historyLink);
  $(id).addEventListener("change", historyLink);
}

// Fetched rather than followed, so a refusal shows as words on the page, not as a saved file.
$("historyLink").addEventListener("click", async (event) => {
  event.preventDefault();
  const link = $("historyLink");
  if (link.getAttribute("aria-busy") === "true" || link.hasAttribute("aria-disabled")) return;
  const from = $("historyFrom").value;
  const to = $("historyTo").value;
  if (!from || !to) { say("укажите обе даты"); return; }
  if (from > to) { say("начало позже конца"); return; }
  if ((Date.parse(to) - Date.parse(from)) / 86400000 + 1 > MaxHistoryDays) {
    say("не больше " + MaxHistoryDays + " дней за раз");
    return;
  }
  say("");
  historyLink();
  link.setAttribute("aria-busy", "true");
  try {
    const answer = await fetch(link.href, { cache: "no-store" });
    if (answer.status === 401) { showSignIn(""); return; }
    if (!answer.ok) { say((await answer.text()).trim()); return; }
    const url = URL.createObjectURL(await answer.blob());
    const save = document.createElement("a");
    save.href = url;
    save.download = "history_" + from + "_" + to + ".csv";
    document.body.appendChild(save);
    save.click();
    save.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  } catch {
    say("нет связи с пультом");
  } finally {
    link.removeAttribute("aria-busy");
  }
});

// --- sign-in ---------------------------------------------------------------------------------

function showSignIn(error) {
  view.signingIn = true;
  $("zones").hidden = true;
  showLink();
  $("remote").hidden = true;
  $("signin").hidden = false;
  $("signinError").textContent = error;
  $("pin").focus();
}

$("signin").addEventListener("submit", async (event) => {
  event.preventDefault();
  $("enter").disabled = true;
  $("signinError").textContent = "";
  try {
    const answer = await fetch("/login", { method: "POST", body: new URLSearchParams({ pin: $("pin").value }) });
    if (answer.status === 204) {
      $("pin").value = "";
      view.signingIn = false;
      showLink();
      $("signin").hidden = true;
      $("remote").hidden = false;
      connect();
    } else {
      $("signinError").textContent = answer.status === 429
        ? (await answer.text()).trim() : "неверный PIN";
    }
  } catch {
    $("signinError").textContent = "PIN не отправлен, попробуйте ещё раз";
  } finally {
    $("enter").disabled = false;
  }
});

showVolumeText();
$("stepVolumeText").textContent = percent($("stepVolume").value);
drawWeek();
drawDayparts();
$("historyFrom").value = $("historyTo").value = isoDate(new Date());
historyLink();
$("remote").hidden = false;
showLink();
connect();
