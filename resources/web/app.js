// A small client of the local web API: lists notes as JSON, opens one, and pushes edits back.
// The key is kept for this browser tab only and is sent as the query variable "key".
"use strict";

const ALL_TIME_END = 2147483647;
const $ = (id) => document.getElementById(id);
let currentId = "";

function apiUrl(path, vars) {
  const query = new URLSearchParams(vars || {});
  query.set("key", $("key").value);
  return path + "?" + query.toString();
}

function showStatus(text) {
  $("status").textContent = text;
}

async function call(path, vars, body) {
  const options = body === undefined ? {} : { method: "POST", body: body };
  const reply = await fetch(apiUrl(path, vars), options);
  const text = await reply.text();
  if (!reply.ok) throw new Error(reply.status === 403 ? "The API key was refused." : "Request failed: " + reply.status);
  return text;
}

function renderNotes(notes) {
  const list = $("list");
  list.replaceChildren();
  for (const note of notes) {
    const item = document.createElement("article");
    item.className = "note";
    const title = document.createElement("h3");
    title.textContent = note.title || "(untitled)";
    const body = document.createElement("pre");
    body.textContent = note.note;
    item.append(title, body);
    item.addEventListener("click", () => openNote(note));
    list.append(item);
  }
  showStatus(notes.length + (notes.length === 1 ? " note" : " notes"));
}

async function loadNotes() {
  showStatus("Loading...");
  try {
    const text = await call("/api/notes.json", { start: "0", end: String(ALL_TIME_END), search: $("search").value });
    renderNotes(text === "" ? [] : JSON.parse(text));
    $("editor").hidden = false;
  } catch (e) {
    showStatus(e.message);
  }
}

function openNote(note) {
  currentId = note ? note.uniq_id : "";
  $("editor-heading").textContent = note ? "Edit note" : "New note";
  $("title").value = note ? note.title : "";
  $("body").value = note ? note.note : "";
}

async function saveNote() {
  const title = $("title").value.replace(/[\r\n\t]+/g, " ").trim();
  let body = "";
  if (currentId) body += "uniq_id: " + currentId + "\n";
  // The server ends every received line with a line feed: send the text without its last one.
  body += "title:\n" + title + "\nnote:\n" + $("body").value.replace(/\r?\n$/, "");
  try {
    const reply = (await call("/api/push", {}, body)).split("\n");
    if (reply[0] === "0") throw new Error(reply[2] || "The note was not saved.");
    currentId = reply[0];
    showStatus("Saved.");
    await loadNotes();
  } catch (e) {
    showStatus(e.message);
  }
}

$("key").value = sessionStorage.getItem("quillhaven-key") || "";
$("connect").addEventListener("submit", (event) => {
  event.preventDefault();
  sessionStorage.setItem("quillhaven-key", $("key").value);
  loadNotes();
});
$("edit").addEventListener("submit", (event) => {
  event.preventDefault();
  saveNote();
});
$("new-note").addEventListener("click", () => openNote(null));
