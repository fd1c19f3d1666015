// The web API on loopback with 100 and 10,000 notes: a push that updates a note, a push that makes
// one, the text listing, and how long one turn of the server holds the GUI thread while 16 clients
// list notes at once. The server runs on this thread as in the program; clients run on threads over
// keep-alive connections. Prints "name=<what> n=<notes> median_ms=<x> min_ms=<y>" lines.
// Usage: push_bench [note counts...] (default 100 10000).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "frame/appdata.h"
#include "frame/date.h"
#include "frame/log.h"
#include "net/http.h"
#include "store/base.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/note.h"
#include "tests/support/item_store.h"

namespace {

using Clock = std::chrono::steady_clock;
const char KEY[] = "bench-key";
FILE* out = nullptr;  // the real standard output; the log's echo goes to /dev/null



void report(const char* name, int n, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  fprintf(out, "name=%s n=%d median_ms=%.3f min_ms=%.3f\n", name, n, ms[ms.size() / 2], ms.front());
  fprintf(stderr, "  %s: max %.3f ms over %zu\n", name, ms.back(), ms.size());
}

// A keep-alive HTTP/1.1 client on a raw socket.
struct Client {
  int fd = -1;
  explicit Client(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~Client() {
    if (fd >= 0) close(fd);
  }
  // The reply body, or empty text when the exchange failed.
  std::string call(const std::string& method, const std::string& target, const std::string& body = {}) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
    std::string in;
    size_t head_end = std::string::npos, need = 0;
    char buf[65536];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return {};
      in.append(buf, static_cast<size_t>(n));
      if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = in.find("Content-Length: ");
        need = head_end + 4 + (at < head_end ? strtoull(in.c_str() + at + 16, nullptr, 10) : 0);
      }
      if (head_end != std::string::npos && in.size() >= need) return in.substr(head_end + 4);
    }
  }
};

// Runs the clients on threads while this thread serves, the way the program's event loop does.
// Records how long each turn of the server that had work took (standard error gets the longest).
void serve_while(const std::vector<std::function<void()>>& clients, std::vector<double>* turns = nullptr) {
  std::atomic<int> running{static_cast<int>(clients.size())};
  std::vector<std::thread> threads;
  for (const auto& client : clients) {
    threads.emplace_back([&running, &client] {
      client();
      --running;
    });
  }
  while (running > 0) {
    const int fd = http_watch_fd();
    const long long timeout = http_timeout_ms();
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, timeout < 0 || timeout > 5 ? 5 : static_cast<int>(timeout));
    const auto t0 = Clock::now();
    http_poll();
    if (turns && ((p.revents & POLLIN) || timeout == 0)) turns->push_back(bench::ms_since(t0));
  }
  for (auto& t : threads) t.join();
}

std::string target(const std::string& path) { return path + (path.find('?') == std::string::npos ? "?" : "&") + "key=" + KEY; }

void run(int n, const std::string& dir) {
  const std::string path = dir + "/push-" + std::to_string(n) + ".qv3";
  if (qh_test::open_item_store(path) != 1) return;
  std::mt19937 rng(n);
  std::vector<uint64_t> ids;
  for (int i = 0; i < n; ++i) {
    tNOTE* note = note_create();
    note->title = "Note " + std::to_string(i);
    note->body = "Body of note " + std::to_string(i) + " with a line or two of text.\nSecond line.";
    note->x = (i % 50) * 20;
    note->y = (i / 50) * 20;
    note_save(note);
    ids.push_back(note->uniq_id);
  }
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.api_key = KEY;
  http_start(options);
  const int port = http_bound_port();

  std::vector<double> update, create, listing;
  int failed = 0;  // pushes the server did not save
  serve_while({[&] {
    Client c(port);
    for (int i = 0; i < 200; ++i) {
      const uint64_t id = ids[rng() % ids.size()];
      char head[64];
      snprintf(head, sizeof head, "uniq_id: %llx\n", static_cast<unsigned long long>(id));
      const auto t0 = Clock::now();
      const std::string reply = c.call("POST", target("/api/push"), std::string(head) + "title:\nPushed " +
                                                                       std::to_string(i) + "\nnote:\nA pushed text.\n");
      update.push_back(bench::ms_since(t0));
      failed += strtoull(reply.c_str(), nullptr, 16) != id;
    }
    for (int i = 0; i < 200; ++i) {
      const auto t0 = Clock::now();
      const std::string reply = c.call("POST", target("/api/push"), "title:\nNew " + std::to_string(i) + "\nnote:\nA new note.\n");
      create.push_back(bench::ms_since(t0));
      failed += strtoull(reply.c_str(), nullptr, 16) == 0;
    }
    for (int i = 0; i < 30; ++i) {
      const auto t0 = Clock::now();
      c.call("GET", target("/api/notes.txt"));
      listing.push_back(bench::ms_since(t0));
    }
  }});
  if (failed) fprintf(stderr, "  %d pushes were not saved\n", failed);
  report("push_update", n, update);
  report("push_create", n, create);
  report("notes_txt", n, listing);

  // 16 clients list notes at once: how long the GUI thread is held per turn of the server.
  std::vector<double> turns;
  std::vector<std::function<void()>> clients(16, [port] {
    Client c(port);
    for (int i = 0; i < 10; ++i) c.call("GET", target("/api/notes.txt"));
  });
  serve_while(clients, &turns);
  report("server_turn_16_listing", n, turns);

  http_stop();
  db_close();
  base_caches_clear();
  std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = bench::private_start();
  if (folder.empty()) return 1;
  out = bench::out();
  std::vector<int> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 10000};
  for (int n : sizes) run(n, *appdata_getdir());
  std::filesystem::remove_all(folder);
  return 0;
}
