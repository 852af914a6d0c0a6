"use strict";
// Changes pushed to the shops ticked: each form gives one sonvexctl command (op and args),
// one command per shop and push, so each shop has one result. The office checks it again.

const pushWords = {
  folder: "папка", announce: "объявление", schedule: "расписание", hours: "часы",
  steps: "шаги громкости", dates: "особый день", pause: "пауза", next: "дальше", shuffle: "вперемешку",
};
Object.assign(actionWords, pushWords);

const weekdays = [["mon", "пн"], ["tue", "вт"], ["wed", "ср"], ["thu", "чт"], ["fri", "пт"],
  ["sat", "сб"], ["sun", "вс"]];

function words(value) {
  return value.trim().split(/\s+/).filter((w) => w);
}

// A mistake the page can see itself; the office and the shops check the rest.
class PushMistake extends Error {}

function need(value, what) {
  if (!value.trim()) throw new PushMistake("не указано: " + what);
  return value.trim();
}

const pushForms = {
  folder: () => ["folder", [need($("pushFolder").value, "папка")]],
  announceNow: () => ["announce", ["play", need($("pushAnnounceNow").value, "имя объявления")]],
  schedule: () => {
    // The whole week in one command: the shop keeps no mix of an old and a new week.
    const args = ["set"];
    $("pushSchedule").value.split("\n").map(words).filter((line) => line.length).forEach((line, i) => {
      if (line.length < 4) throw new PushMistake("строка " + (i + 1) + ": день, начало, конец, папка");
      // A folder name may hold spaces.
      args.push(line[0], line[1], line[2], line.slice(3).join(" "));
    });
    return ["schedule", args];
  },
  hours: () => ["hours", [$("pushHoursDay").value, need($("pushHours").value, "часы")]],
  steps: () => {
    const day = $("pushStepDay").value;
    const args = [$("pushStepWhat").value].concat(day ? [day] : [], [need($("pushStepTime").value, "время")]);
    if (args[0] === "add") args.push(need($("pushStepVolume").value, "громкость") + "%");
    return ["steps", args];
  },
  announcement: () => {
    const what = $("pushAnnWhat").value;
    const args = [what, need($("pushAnnName").value, "имя")];
    return ["announce", what === "add" ? args.concat(words(need($("pushAnnKeys").value, "параметры"))) : args];
  },
  dates: () => {
    const what = $("pushDateWhat").value;
    const args = [what, need($("pushDate").value, "дата")];
    return ["dates", what === "add" ? args.concat([need($("pushDateValue").value, "что в этот день")]) : args];
  },
};

function showPushKind() {
  const kind = $("pushKind").value;
  for (const set of document.querySelectorAll("#push fieldset")) set.hidden = set.dataset.kind !== kind;
}

for (const select of document.querySelectorAll("#push select.days"))
  for (const [key, word] of weekdays) select.appendChild(new Option(word, key));

$("pushKind").addEventListener("change", showPushKind);
$("push").addEventListener("submit", (event) => {
  event.preventDefault();
  $("actionError").textContent = "";
  try {
    const [op, args] = pushForms[$("pushKind").value]();
    act(op, args);
  } catch (mistake) {
    if (!(mistake instanceof PushMistake)) throw mistake;
    $("actionError").textContent = mistake.message;
  }
});
showPushKind();
