"use strict";
// Proof of play: the play history of the shops ticked (or of the group chosen) over a range of
// days, asked from the shops by the office, as a CSV download and as hours played per day.

function localDay(date) {
  const pad = (n) => String(n).padStart(2, "0");
  return date.getFullYear() + "-" + pad(date.getMonth() + 1) + "-" + pad(date.getDate());
}

function proofUrl() {
  const query = new URLSearchParams({ from: $("proofFrom").value, to: $("proofTo").value });
  const chosen = [...ticked].filter((s) => shops.has(s));
  if (chosen.length) query.set("shops", chosen.join(","));
  else if ($("group").value) query.set("group", $("group").value);
  return "/proof.csv?" + query.toString();
}

// One CSV line as its fields: quoted where they hold a comma or a quote, quotes doubled.
function csvFields(line) {
  const fields = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') { field += '"'; ++i; }
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") { fields.push(field); field = ""; }
    else field += c;
  }
  fields.push(field);
  return fields;
}

// Seconds of sound per shop and day: every track's end line with how long it sounded, on the
// day of that line.
function secondsPlayed(csv) {
  const lines = csv.split("\n").filter((l) => l.length);
  const played = new Map(); // shop -> Map(day -> seconds)
  if (!lines.length) return played;
  const header = csvFields(lines[0]);
  const column = (name, fallback) => (header.indexOf(name) >= 0 ? header.indexOf(name) : fallback);
  const time = column("время", 1), event = column("событие", 2), length = column("длительность", 5);
  for (const line of lines.slice(1)) {
    const fields = csvFields(line);
    if (fields[event] !== "конец") continue;
    const parts = (fields[length] || "").split(":").map(Number);
    if (parts.length !== 3 || parts.some(isNaN)) continue;
    const day = (fields[time] || "").slice(0, 10);
    if (!played.has(fields[0])) played.set(fields[0], new Map());
    const days = played.get(fields[0]);
    days.set(day, (days.get(day) || 0) + parts[0] * 3600 + parts[1] * 60 + parts[2]);
  }
  return played;
}

function hoursText(seconds) {
  const minutes = Math.floor(seconds / 60);
  return Math.floor(minutes / 60) + ":" + String(minutes % 60).padStart(2, "0");
}

function drawHours(played) {
  const days = [...new Set([...played.values()].flatMap((d) => [...d.keys()]))].sort();
  const table = $("proofHours");
  table.textContent = "";
  const head = table.createTHead().insertRow();
  for (const title of ["магазин", ...days]) {
    const cell = document.createElement("th");
    cell.textContent = title;
    head.appendChild(cell);
  }
  const body = table.createTBody();
  for (const shop of [...played.keys()].sort()) {
    const row = body.insertRow();
    row.dataset.shop = shop;
    row.insertCell().textContent = shop;
    for (const day of days) {
      const cell = row.insertCell();
      const seconds = played.get(shop).get(day) || 0;
      cell.dataset.day = day;
      cell.dataset.seconds = seconds;
      cell.textContent = hoursText(seconds);
    }
  }
  table.hidden = played.size === 0;
}

async function showProof() {
  $("proofError").textContent = "";
  $("proofState").textContent = "запрошено у магазинов…";
  const url = proofUrl();
  const answer = await fetch(url, { credentials: "same-origin" }).catch(() => null);
  $("proofState").textContent = "";
  if (!answer || !answer.ok) {
    $("proofError").textContent = answer ? (await answer.text()).trim() : "нет связи со страницей офиса";
    return;
  }
  const missing = answer.headers.get("X-Missing-Shops");
  drawHours(secondsPlayed(await answer.text()));
  $("proofMissing").textContent = missing ? "нет истории от: " + missing : "";
  const link = $("proofDownload");
  link.href = url;
  link.hidden = false;
}

$("proofFrom").value = $("proofTo").value = localDay(new Date());
$("proofShow").addEventListener("click", showProof);
