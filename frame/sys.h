// System and file helpers, and the toolkit hooks through which lower layers reach the user.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct tLAYOUT_NODE;

// Hooks installed by the user interface at start-up and replaced by tests. Unset hooks fall back to
// the log: a message is only logged, a question is answered "Cancel" (0).
struct tSYS_HOOKS {
  std::function<void(const std::string& title, const std::string& text)> message;
  std::function<int(const std::string& title, const std::string& text)> confirm;
  std::function<std::optional<std::string>(const std::string& path)> load_led;  // error text or nullopt
  // Where layout files are read from (both by the loader and the internal parse); unset: beside the
  // program, as sys_app_path finds it.
  std::function<std::string(const std::string& file_name)> layout_path;
  std::function<tLAYOUT_NODE*(const std::string& text)> parse_layout;
  // The field-input wizard: entry i of values is the i-th input field's starting value and receives
  // what was entered; 1 when the user chose OK.
  std::function<int(const std::string& caption, const std::string& fields, std::vector<std::string>* values,
                    int height)> wizard;
  std::function<void()> show_console;
  // A file dialog: the chosen path, or nullopt when cancelled. Filter as "RTF Files (*.rtf)".
  std::function<std::optional<std::string>(const std::string& title, const std::string& filter, bool save)>
      choose_file;
};
void sys_set_hooks(const tSYS_HOOKS& hooks);
tSYS_HOOKS& sys_hooks();

// Raised while a modal box or dialog is up; periodic work skips its turn while it is above 0.
int sys_modal_depth();
struct tSYS_MODAL {  // raises the counter for its lifetime
  tSYS_MODAL();
  ~tSYS_MODAL();
};

// While one lives, sys_message shows no box and sys_confirm asks no one (it answers Cancel): what
// would have been shown is kept here for the code that opened it (a web request, which nobody
// watches), to be told another way. The innermost one keeps the messages.
struct tSYS_QUIET {
  tSYS_QUIET();
  ~tSYS_QUIET();
  tSYS_QUIET(const tSYS_QUIET&) = delete;
  tSYS_QUIET& operator=(const tSYS_QUIET&) = delete;
  std::vector<std::pair<std::string, std::string>> messages;  // title, text
  tSYS_QUIET* outer = nullptr;
};
int sys_quiet();  // 1 while a tSYS_QUIET lives

int sys_is_dir(const std::string& path);
int sys_is_file(const std::string& path);
int sys_mkdir(const std::string& path);
int sys_hour_of(int64_t unix_time);
void sys_show_console();
const std::string& sys_message(const std::string& title, const std::string& text);
int sys_confirm(const std::string& title, const std::string& text);
std::optional<std::string> sys_read_file(const std::string& path);
size_t sys_write_file(const std::string& path, const std::string& data);
int sys_delete_file(const std::string& path);
std::string sys_find_path(const std::string& file_name, const std::string* base_path);
std::string sys_app_path(const std::string& file_name);
std::string sys_data_path(const std::string& file_name);
std::optional<std::string> sys_load_led(const std::string& file_name);
tLAYOUT_NODE* sys_parse_led(const std::string& file_name);
int sys_wizard(const std::string& caption, const std::string& fields, std::vector<std::string>* values, int height);
std::string sys_exe_path();  // the program's own file path
// Asks for a file to open (save false) or to write (save true); nullopt when cancelled or no one
// can be asked.
std::optional<std::string> sys_choose_file(const std::string& title, const std::string& filter, bool save);
