"use strict";
// The office page: every shop of the broker as a row, kept live over one WebSocket, and
// actions on the shops ticked, for accounts whose role allows them.

const $ = (id) => document.getElementById(id);
const shops = new Map(); // station -> {online, status}
const rows = new Map();  // station -> <tr>
const ticked = new Set();
let account = null;      // {user, role, groups}
let socket = null;
let drawPending = false;
let tablePending = false; // a whole table came and is not drawn yet

const outcomeText = {
  "applied": "применено",
  "refused": "отказ",
  "no answer": "нет ответа",
  "offline": "не в сети: команда ждёт у брокера",
  "not sent": "не отправлено",
};

function text(value) {
  return value === undefined || value === null ? "" : String(value);
}

// One formatter for every row: toLocaleString makes a new one each call, a cost a burst of a
// thousand shops pays a thousand times.
const timeFormat = new Intl.DateTimeFormat("ru-RU", { year: "numeric", month: "2-digit",
  day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit" });

// A time of the broker's (ISO 8601) in the browser's own zone.
function when(iso) {
  const time = iso ? new Date(iso) : null;
  return time && !isNaN(time) ? timeFormat.format(time) : text(iso);
}

function groupsOf(facts) {
  const status = facts && facts.status;
  return status && Array.isArray(status.groups) ? status.groups.filter((g) => typeof g === "string") : [];
}

function mayChange(facts) {
  if (!account || account.role === "viewer") return false;
  if (account.role === "admin") return true;
  return groupsOf(facts).some((g) => account.groups.includes(g));
}

function stateWord(status) {
  if (!status) return "";
  if (status.service === false) return "служба не отвечает";
  const state = { playing: "играет", paused: "пауза", stopped: "стоп" }[status.state] || text(status.state);
  return status.output === false ? state + ", нет звука" : state;
}

function cells(station, facts) {
  const s = facts.status || {};
  const online = facts.online === true ? "в сети" : facts.online === false ? "не в сети" : "?";
  const volume = s.volume_percent === undefined ? "" : s.volume_percent + "%";
  return [station, online, stateWord(facts.status), text(s.track), text(s.folder), volume,
    when(s.last_start), text(s.announcing), groupsOf(facts).join(", ")];
}

const columns = ["station", "online", "state", "track", "folder", "volume", "last", "message", "groups"];

function rowFor(station) {
  let row = rows.get(station);
  if (row) return row;
  row = document.createElement("tr");
  row.dataset.station = station;
  const pick = document.createElement("td");
  pick.className = "pick";
  const box = document.createElement("input");
  box.type = "checkbox";
  box.setAttribute("aria-label", "выбрать " + station);
  box.addEventListener("change", () => {
    if (box.checked) ticked.add(station); else ticked.delete(station);
    showSelected();
  });
  pick.appendChild(box);
  row.appendChild(pick);
  for (const name of columns) {
    const cell = document.createElement("td");
    cell.className = name;
    row.appendChild(cell);
  }
  rows.set(station, row);
  return row;
}

function fill(station) {
  const facts = shops.get(station);
  const row = rowFor(station);
  const values = cells(station, facts);
  for (let i = 0; i < values.length; ++i)
    if (row.cells[i + 1].textContent !== values[i]) row.cells[i + 1].textContent = values[i];
  row.classList.toggle("offline", facts.online !== true);
  const box = row.cells[0].firstChild;
  box.disabled = !mayChange(facts);
  if (box.disabled && ticked.delete(station)) box.checked = false;
  row.cells[0].hidden = !account || account.role === "viewer";
}

function matches(station, facts) {
  const group = $("group").value;
  if (group && !groupsOf(facts).includes(group)) return false;
  const words = $("search").value.trim().toLowerCase();
  if (!words) return true;
  return cells(station, facts).join(" ").toLowerCase().includes(words);
}

function draw() {
  const started = performance.now();
  drawPending = false;
  const body = $("rows");
  const names = [...shops.keys()].sort();
  const groups = new Set();
  let shown = 0;
  let previous = null;
  for (const station of names) {
    const facts = shops.get(station);
    groupsOf(facts).forEach((g) => groups.add(g));
    const row = rows.get(station);
    const visible = matches(station, facts);
    row.hidden = !visible;
    if (visible) ++shown;
    // In name order, moving only rows that are out of place.
    const wanted = previous ? previous.nextSibling : body.firstChild;
    if (wanted !== row) body.insertBefore(row, wanted);
    previous = row;
  }
  for (const [station, row] of rows)
    if (!shops.has(station)) { row.remove(); rows.delete(station); ticked.delete(station); }
  const select = $("group");
  const known = new Set([...select.options].map((o) => o.value));
  [...groups].sort().forEach((g) => {
    if (!known.has(g)) select.appendChild(new Option(g, g));
  });
  $("count").textContent = "показано " + shown + " из " + names.length;
  showSelected();
  // On the browser's performance timeline, where a benchmark reads the page's own work.
  performance.measure("shops-draw", { start: started });
  if (tablePending) { tablePending = false; performance.mark("table-complete"); }
}

function redraw() {
  if (!drawPending) { drawPending = true; requestAnimationFrame(draw); }
}

function showSelected() {
  $("selected").textContent = "выбрано: " + ticked.size;
}

function takeShops(message) {
  const started = performance.now();
  if (message.full) { shops.clear(); tablePending = true; }
  for (const [station, facts] of Object.entries(message.shops)) {
    if (facts === null) { shops.delete(station); continue; }
    shops.set(station, facts);
    fill(station);
  }
  redraw();
  performance.measure("shops-apply", { start: started });
}

function showOutcome(station, outcome, reason) {
  let item = document.querySelector('#resultList li[data-station="' + CSS.escape(station) + '"]');
  if (!item) {
    item = document.createElement("li");
    item.dataset.station = station;
    $("resultList").appendChild(item);
  }
  item.dataset.outcome = outcome;
  item.className = outcome.replace(" ", "-");
  item.textContent = station + ": " + (outcomeText[outcome] || outcome) + (reason ? " (" + reason + ")" : "");
}

const actionWords = { play: "играть", stop: "стоп", vol: "громкость" };

function takeAction(message) {
  $("results").hidden = false;
  $("resultList").textContent = "";
  $("resultsTitle").textContent = (actionWords[message.op] || message.op) + " " +
    message.args.join(" ") + ": " + Object.keys(message.stations).length + " магазинов";
  for (const [station, r] of Object.entries(message.stations)) showOutcome(station, r.outcome, r.reason);
}

function receive(event) {
  const message = JSON.parse(event.data);
  switch (message.type) {
  case "hello":
    account = { user: message.user, role: message.role, groups: message.groups || [] };
    $("who").textContent = message.user + " (" + message.role + ")";
    $("actions").hidden = message.role === "viewer";
    document.querySelector("#shops th.pick").hidden = message.role === "viewer";
    $("noBroker").hidden = message.broker;
    break;
  case "broker": $("noBroker").hidden = message.connected; break;
  case "shops": takeShops(message); break;
  case "action": $("actionError").textContent = ""; takeAction(message); break;
  case "result": showOutcome(message.station, message.outcome, message.reason); break;
  case "done":
    for (const [station, r] of Object.entries(message.stations)) showOutcome(station, r.outcome, r.reason);
    break;
  case "refused": $("actionError").textContent = "не отправлено: " + message.reason; break;
  case "alerts": takeAlerts(message); break;
  case "alert": takeAlert(message); break;
  }
}

function connect() {
  $("signin").hidden = true;
  $("office").hidden = false;
  $("logout").hidden = false;
  socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
  socket.addEventListener("open", () => { $("link").textContent = "на связи"; $("link").className = ""; });
  socket.addEventListener("message", receive);
  socket.addEventListener("close", () => {
    $("link").textContent = "нет связи со страницей офиса";
    $("link").className = "wait";
    setTimeout(start, 2000);
  });
}

function act(op, args) {
  const stations = [...ticked].filter((s) => shops.has(s));
  if (!stations.length) { $("actionError").textContent = "не выбран ни один магазин"; return; }
  socket.send(JSON.stringify({ type: "action", op, args, stations }));
}

async function start() {
  const answer = await fetch("/session", { credentials: "same-origin" }).catch(() => null);
  if (answer && answer.ok) { connect(); return; }
  if (!answer) { setTimeout(start, 2000); return; }
  $("office").hidden = true;
  $("logout").hidden = true;
  $("signin").hidden = false;
}

$("signin").addEventListener("submit", async (event) => {
  event.preventDefault();
  $("signinError").textContent = "";
  const body = new URLSearchParams({ user: $("user").value, password: $("password").value });
  const answer = await fetch("/login", { method: "POST", body, credentials: "same-origin" });
  $("password").value = "";
  if (answer.ok) { connect(); return; }
  $("signinError").textContent = (await answer.text()).trim() || "вход не удался";
});

$("logout").addEventListener("click", async () => {
  await fetch("/logout", { method: "POST", credentials: "same-origin" });
  location.reload();
});

$("group").addEventListener("change", redraw);
$("search").addEventListener("input", redraw);
$("selectAll").addEventListener("change", () => {
  for (const [station, row] of rows) {
    const box = row.cells[0].firstChild;
    if (row.hidden || box.disabled) continue;
    box.checked = $("selectAll").checked;
    if (box.checked) ticked.add(station); else ticked.delete(station);
  }
  showSelected();
});
$("play").addEventListener("click", () => act("play", []));
$("stop").addEventListener("click", () => act("stop", []));
$("setVolume").addEventListener("click", () => act("vol", [$("volume").value + "%"]));

start();
