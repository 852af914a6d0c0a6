"use strict";
// Alerts, kept by the office itself: those open now at the top of the page, and every one
// with the time it began and ended, live over the page's WebSocket.

const alerts = new Map(); // "shop|kind|began" -> {shop, kind, began, ended, detail}
const alertWords = {
  offline: "не в сети",
  stopped: "остановлен в часы работы",
  quiet: "давно не начинался трек",
  output: "нет звукового выхода",
  service: "служба не отвечает",
};
const alertsShown = 300;

function alertKey(alert) {
  return alert.shop + "|" + alert.kind + "|" + alert.began;
}

function takeAlerts(message) {
  alerts.clear();
  for (const alert of message.alerts) alerts.set(alertKey(alert), alert);
  drawAlerts();
}

function takeAlert(message) {
  alerts.set(alertKey(message.alert), message.alert);
  drawAlerts();
}

// Open ones first, the latest to begin on top; then ended ones, the latest to end on top.
function alertOrder(a, b) {
  if (!a.ended !== !b.ended) return a.ended ? 1 : -1;
  const key = (x) => x.ended || x.began;
  return key(a) < key(b) ? 1 : key(a) > key(b) ? -1 : 0;
}

function drawAlerts() {
  const all = [...alerts.values()].sort(alertOrder);
  for (const old of all.slice(alertsShown)) alerts.delete(alertKey(old));
  const shown = all.slice(0, alertsShown);
  const open = shown.filter((a) => !a.ended);
  const banner = $("alertBanner");
  banner.hidden = open.length === 0;
  banner.textContent = "Тревоги (" + open.length + "): " +
    open.map((a) => a.shop + " — " + (alertWords[a.kind] || a.kind)).join("; ");
  $("alertsTitle").textContent = "Тревоги: открыто " + open.length;
  const body = $("alertRows");
  body.textContent = "";
  for (const alert of shown) {
    const row = document.createElement("tr");
    row.dataset.shop = alert.shop;
    row.dataset.kind = alert.kind;
    row.dataset.began = alert.began;
    row.dataset.ended = alert.ended || "";
    row.className = alert.ended ? "ended" : "open";
    for (const value of [alert.shop, alertWords[alert.kind] || alert.kind, text(alert.detail),
      when(alert.began), alert.ended ? when(alert.ended) : "продолжается"]) {
      const cell = document.createElement("td");
      cell.textContent = value;
      row.appendChild(cell);
    }
    body.appendChild(row);
  }
}
