// Instance A of the sync tests: the program itself in a child process with its own data folder and
// a loopback port picked at run time, read and changed through its web API.
#pragma once
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/log.h"
#include "frame/text.h"
#include "net/http_key.h"
#include "support/test_env.h"

extern char** environ;

namespace sync_peer {
namespace fs = std::filesystem;

// Title and body of every note of one side, sorted: what the two sides must agree on. Bodies are
// compared without carriage returns: a rich-text note's plain text reads with CR LF on one side.
using tNOTES = std::multimap<std::string, std::string>;

inline std::string without_cr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// A free loopback port: bound to port 0, read back and closed, for a child to listen on.
inline int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

inline size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A request to the web API of an instance on a loopback port, with its key; nullopt unless it
// answered 200 within 10 s.
inline std::optional<std::string> api_call(int port, const std::string& key, const std::string& path,
                                           const std::string* body = nullptr) {
  CURL* c = curl_easy_init();
  std::string reply;
  const char* join = path.find('?') == std::string::npos ? "?" : "&";
  const std::string url = text_format("https://127.0.0.1:%d%s%skey=%s", port, path.c_str(), join, key.c_str());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);  // the test reads its own instances
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  if (body) curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body->c_str());
  long status = 0;
  const bool ok = curl_easy_perform(c) == CURLE_OK &&
                  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_easy_cleanup(c);
  return ok ? std::optional<std::string>(reply) : std::nullopt;
}

// Keys typed into a program whose screen is Qt's VNC platform: a minimal RFB client that sends key
// events only (no security, no framebuffer requests).
class Keyboard {
 public:
  ~Keyboard() {
    if (fd_ >= 0) close(fd_);
  }
  bool open(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    // Qt's server speaks RFB 3.3: it names the security type itself, here none (1).
    std::string version = read_n(12);
    if (version.rfind("RFB ", 0) != 0 || !write_all("RFB 003.003\n")) return false;
    if (read_n(4) != std::string("\0\0\0\1", 4) || !write_all(std::string(1, '\x01'))) return false;
    const std::string init = read_n(24);
    if (init.size() != 24) return false;
    const uint32_t name = ntohl(*reinterpret_cast<const uint32_t*>(init.data() + 20));
    return read_n(name).size() == name;
  }
  // Presses the keys in order and lets them go in reverse order (a chord such as Ctrl+Shift+S).
  bool chord(const std::vector<uint32_t>& keysyms) {
    bool ok = true;
    for (uint32_t k : keysyms) ok = ok && key(k, true);
    for (auto k = keysyms.rbegin(); k != keysyms.rend(); ++k) ok = ok && key(*k, false);
    usleep(100000);
    return ok;
  }

 private:
  bool key(uint32_t keysym, bool down) {
    char message[8] = {4, static_cast<char>(down ? 1 : 0), 0, 0};
    const uint32_t be = htonl(keysym);
    memcpy(message + 4, &be, 4);
    usleep(20000);
    return write_all(std::string(message, sizeof message));
  }
  bool write_all(const std::string& data) { return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size()); }
  std::string read_n(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
      const ssize_t r = recv(fd_, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  int fd_ = -1;
};

// X keysyms the tests type.
constexpr uint32_t KEYSYM_CTRL = 0xffe3, KEYSYM_SHIFT = 0xffe1, KEYSYM_ESCAPE = 0xff1b;

// Instance A: the program in a child process, read and changed through its web API.
class Peer {
 public:
  Peer() {
    char dir[] = "/tmp/qh_sync_peer_XXXXXX";
    root_ = mkdtemp(dir) ? dir : "";
    // A key of its own: a port picked here may be taken meanwhile by the peer of a test running
    // beside this one, which must then refuse this test's calls instead of answering them.
    seed_ = http_key_random_text(22);
    key_ = http_key_derive(seed_);
  }
  ~Peer() {
    stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Starts the program on a fresh port; another port when something took it meanwhile. With a
  // screen, it shows its windows on Qt's VNC platform, where keyboard() types into them. `prefs`
  // are more lines of the "prefs" group.
  bool start(bool screen = false, const std::string& prefs = {}) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0 || !planned_) {
        port_ = free_port();
        screen_port_ = screen ? free_port() : 0;
      }
      planned_ = false;
      qh_test::write_all(root_ + "/QuillQX/main.cfg", text_format("[prefs]\napi_port=https://127.0.0.1:%d\n"
                                                                  "api_key_seed=%s\n", port_, seed_.c_str()) + prefs);
      spawn();
      if (wait_until_serving()) return true;
      stop();
    }
    return false;
  }

  // Ends the program as the system would at shut-down: it saves and closes its file. It is killed
  // only when it has not ended within 20 s (a sanitizer build on a loaded machine ends slowly).
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

  // Ends the program at once, as a crash or a power cut would.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // The size of A's log, and whether the log gains `line` past such a size within the time.
  size_t log_size() const {
    std::error_code ignored;
    const auto size = fs::file_size(log_path(), ignored);
    return ignored ? 0 : static_cast<size_t>(size);
  }
  bool wait_for_log(const std::string& line, size_t from, std::chrono::milliseconds within) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    do {
      std::ifstream in(log_path(), std::ios::binary);
      if (log_size() >= from) in.seekg(static_cast<std::streamoff>(from));  // else the log was started anew
      const std::string added{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (added.find(line) != std::string::npos) return true;
      usleep(200);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Picks the ports the next start listens on, so that other instances can be pointed at this one
  // before it starts (the start picks others only when these were taken meanwhile).
  int plan(bool screen) {
    port_ = free_port();
    screen_port_ = screen ? free_port() : 0;
    planned_ = true;
    return port_;
  }

  // What A's log gained past a size (all of it when the log was started anew).
  std::string log_since(size_t from) const {
    std::ifstream in(log_path(), std::ios::binary);
    if (log_size() >= from) in.seekg(static_cast<std::streamoff>(from));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  int port() const { return port_; }
  int screen_port() const { return screen_port_; }
  std::string root() const { return root_; }
  const std::string& key() const { return key_; }
  std::string cert_file() const { return root_ + "/QuillQX/qh.crt"; }
  std::string data_file() const { return root_ + "/QuillQX/main.qv3"; }

  // A request to A's API with its key; nullopt unless it answered 200.
  std::optional<std::string> call(const std::string& path, const std::string* body = nullptr) const {
    return api_call(port_, key_, path, body);
  }

  // A note made or changed on A (uniq_id 0: a new one).
  void push(const std::string& title, const std::string& body, uint64_t uniq_id = 0) const {
    std::string text = "\r\n";
    if (uniq_id) text += text_format("uniq_id: %llx\n", static_cast<unsigned long long>(uniq_id));
    text += "title:\n" + title + "\nnote:\n" + body;
    ASSERT_TRUE(call("/api/push", &text));
  }

  // uniq_id -> version of every note on A.
  std::map<uint64_t, int> versions() const {
    std::map<uint64_t, int> out;
    const auto listing = call("/api/vers.txt");
    if (!listing) return out;
    std::istringstream in(*listing);
    for (std::string line; std::getline(in, line);) {
      if (line != ".N") continue;
      std::string id, version;
      std::getline(in, id);
      std::getline(in, version);
      out[std::stoull(id)] = std::stoi(version);
    }
    return out;
  }

  tNOTES notes() const {
    tNOTES out;
    for (const auto& [id, version] : versions()) {
      const auto text = call(text_format("/api/notes/%011llx/body.txt", static_cast<unsigned long long>(id)));
      if (!text) continue;
      const size_t title_at = text->find("title:\n") + 7;
      const size_t title_end = text->find('\n', title_at);
      const size_t body_at = text->find("body:\n", title_end) + 6;
      std::string body = text->substr(body_at);
      while (!body.empty() && body.back() == '\n') body.pop_back();
      out.emplace(text->substr(title_at, title_end - title_at), without_cr(body));
    }
    return out;
  }

  uint64_t uniq_of(const std::string& title) const {
    for (const auto& [id, version] : versions()) {
      const auto text = call(text_format("/api/notes/%011llx/body.txt", static_cast<unsigned long long>(id)));
      if (text && text->find("title:\n" + title + "\n") != std::string::npos) return id;
    }
    return 0;
  }

 private:
  std::string log_path() const { return root_ + "/QuillQX/quillqx.log"; }

  void spawn() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "APPDATA=", 8) != 0 && strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
    env.push_back("APPDATA=" + root_);
    env.push_back(screen_port_ ? text_format("QT_QPA_PLATFORM=vnc:size=1280x800:port=%d", screen_port_)
                               : std::string("QT_QPA_PLATFORM=offscreen"));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = QH_PROGRAM;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int out = open((root_ + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out, 1);
      dup2(out, 2);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(out);
  }

  // Up to a minute: a sanitizer build on a loaded machine starts slowly.
  bool wait_until_serving() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (call("/api/test-connect")) return true;
      if (waitpid(pid_, nullptr, WNOHANG) != 0) return false;
      if (qh_test::read_all(log_path()).find("bind failed") != std::string::npos) return false;
      usleep(100000);
    }
    return false;
  }

  std::string root_, seed_, key_;
  int port_ = 0, screen_port_ = 0;
  bool planned_ = false;
  pid_t pid_ = 0;
};

}  // namespace sync_peer
