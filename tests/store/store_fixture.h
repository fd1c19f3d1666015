// Shared pieces of the store tests: a database in a temporary folder, and a small page writer that
// builds pages byte by byte from the file layout, independently of the code under test.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/db_page.h"
#include "store/db_wal.h"
#include "store/journal.h"
#include "store/db_tags.h"
#include "store/folder.h"
#include "store/note.h"
#include "support/test_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace store_test {

constexpr size_t PAGE = 2376;

struct RawPage {
  std::array<uint8_t, PAGE> b{};

  void u32(size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  void i32(size_t off, int32_t v) { u32(off, static_cast<uint32_t>(v)); }
  void u64(size_t off, uint64_t v) {
    u32(off, static_cast<uint32_t>(v));
    u32(off + 4, static_cast<uint32_t>(v >> 32));
  }
  uint32_t get_u32(size_t off) const {
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
  }
  int32_t get_i32(size_t off) const { return static_cast<int32_t>(get_u32(off)); }
  void word(int k, int32_t v) { i32(12 + 4 * static_cast<size_t>(k), v); }
  int32_t get_word(int k) const { return get_i32(12 + 4 * static_cast<size_t>(k)); }
  // A page with its own number, type and identity words (uniq_id, machine_id).
  static RawPage make(int32_t id, int32_t type, uint64_t uniq = 5000000000001ULL, uint64_t machine = 0x0A0B0C0D0E0FULL) {
    RawPage p;
    p.i32(0, id);
    p.i32(8, type);
    p.u64(2352, machine);
    p.u64(2360, uniq);
    return p;
  }
  void next(int32_t n) { i32(4, n); }
  static constexpr int AS_IS = INT32_MIN;  // store the text's own length
  void title(const std::string& t, int stored_len = AS_IS) {
    memcpy(&b[76], t.data(), t.size());
    b[68] = static_cast<uint8_t>(stored_len == AS_IS ? static_cast<int>(t.size()) : stored_len);
  }
  void body(const std::string& t, int stored_len = AS_IS) {
    memcpy(&b[331], t.data(), t.size());
    int len = stored_len == AS_IS ? static_cast<int>(t.size()) : stored_len;
    b[72] = static_cast<uint8_t>(len);
    b[73] = static_cast<uint8_t>(len >> 8);
  }
  uint8_t* tags() { return &b[1355]; }
  int title_len() const { return b[68]; }
  int body_len() const { return static_cast<int16_t>(b[72] | b[73] << 8); }
  std::string title_chunk() const { return std::string(reinterpret_cast<const char*>(&b[76]), static_cast<size_t>(title_len())); }
  std::string body_chunk() const { return std::string(reinterpret_cast<const char*>(&b[331]), static_cast<size_t>(body_len())); }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline timespec file_mtime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtim;
}

// Sets the file's modification time, as a copy that keeps its times (cp -p) would have it.
inline void set_file_mtime(const std::string& path, timespec mtime) {
  const timespec times[2] = {{0, UTIME_OMIT}, mtime};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A file's bytes and modification time, to be put back as they were (the same file, not a copy
// made later: a log beside a database tells the two apart).
struct FileCopy {
  std::vector<uint8_t> bytes;
  timespec mtime;
};
inline FileCopy keep_file(const std::string& path) { return {read_bytes(path), file_mtime(path)}; }
inline void put_back(const std::string& path, const FileCopy& copy) {
  write_bytes(path, copy.bytes);
  set_file_mtime(path, copy.mtime);
}

// The database file as saved: the log's pages are copied into it first.
inline std::vector<uint8_t> db_bytes(const std::string& path) {
  if (db_is_open()) db_tx_flush();
  db_checkpoint();
  return read_bytes(path);
}

inline RawPage page_at(const std::string& path, int32_t n) {
  std::vector<uint8_t> bytes = db_bytes(path);
  RawPage p;
  size_t off = static_cast<size_t>(n) * PAGE;
  if (off + PAGE <= bytes.size()) memcpy(p.b.data(), bytes.data() + off, PAGE);
  return p;
}

// Writes the page at its own position (page_id), growing the file when needed.
inline void put_page(const std::string& path, const RawPage& p) {
  std::vector<uint8_t> bytes = db_bytes(path);
  size_t off = static_cast<size_t>(p.get_i32(0)) * PAGE;
  if (bytes.size() < off + PAGE) bytes.resize(off + PAGE);
  memcpy(bytes.data() + off, p.b.data(), PAGE);
  write_bytes(path, bytes);
}

inline int32_t page_count(const std::string& path) { return static_cast<int32_t>(db_bytes(path).size() / PAGE); }

// Runs `body` in a child process and returns its exit code (-1 when it did not exit normally).
inline int in_child(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every test gets its own application-data folder, database file and scripted message boxes.
class StoreTest : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers ui;
  std::string path;

  void SetUp() override {
    path = app.path("main.qv3");
    ASSERT_TRUE(reopen());
  }
  void TearDown() override { close(); }

  static void close() {
    db_close();
    base_caches_clear();
  }
  bool reopen() {
    close();
    note_init();
    folder_init();
    book_init();
    return db_open(path) == 1;
  }
  // The notes in the file with this title.
  int notes_titled(const std::string& title) {
    int count = 0;
    for (int32_t n = 1; n <= db_last_id(); n++) {
      if (db_index_get(n).type != static_cast<int32_t>(TYPE_NOTE)) continue;
      tNOTE* note = note_get(n, LOAD_FULL);
      count += note && note->title == title;
    }
    return count;
  }
  bool messaged(const std::string& text_part) const {
    for (const auto& m : ui.messages)
      if (m.second.find(text_part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace store_test
