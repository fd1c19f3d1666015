// Script host: one compiled C script per content package, with the program's header
// "quillhaven.h" and the script API; runs the script's main() when the package loads and calls
// its drawing hooks for the notes canvas. Scripts run synchronously on the GUI thread.
#pragma once
#include <cstdint>
#include <string>

struct tDLC;
struct tSCRIPT;

// Installs the script host into the package scan (load and release of every package script).
void script_init();

// Stores a new, empty script state in *slot. `name` names the script in error reports.
void script_create(tSCRIPT** slot, const std::string& name = "nofile");
// Compiles the text (Ctrl+Z bytes in it become spaces) under the file name "nofile" and runs its
// main(): the exit value is main's result when main returns int, the value passed to exit() when
// the script called it, else 0. A compile or link error, or a fault while main runs, ends the
// process with exit code 9. A state compiles one script only; a second run returns 0.
int script_run_text(tSCRIPT* script, std::string& text);
// Logs "run script=%s" and runs the file's text the same way under its path; 0 when the file is
// missing or empty (nothing runs).
int script_run_file(tSCRIPT* script, const std::string& path);
// Calls the script's "draw_note", "draw_book" or "draw_folder" with the canvas's arguments.
// 1 when the call ran; 0 when there is no script or it does not define that hook (logged), and
// the caller then draws the item itself.
int script_call_draw(tSCRIPT* script, const std::string& name, uint64_t window, uint64_t canvas,
                     int view_mode, int selected, uint64_t item, int x, int y, int pan_x, int pan_y);
void script_free(tSCRIPT* script);

// 1 while a drawing hook of any script runs.
int script_in_draw_hook();

// The pending output line shared by all scripts: the print functions and printf append to it,
// println and line breaks write it to the log as one line.
void script_out_append(const std::string& text);
void script_out_flush();

// Print functions of the script API.
void script_print_str(char* msg);
void script_print_short(short n);
void script_print_int(int n);
void script_print_long(long n);
void script_println(char* msg);

// Package scan hooks: the script of a loose package, compiled and its main() run, or NULL when
// it has none, its file is empty, or the user did not allow it to run.
tSCRIPT* script_dlc_load(tDLC& package);
void script_dlc_release(tSCRIPT* script);
