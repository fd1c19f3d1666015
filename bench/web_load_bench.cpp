// The web server under hostile load on loopback, for a bounded time: two addresses hold 16
// connections each and trickle header lines, four threads post 1 MiB bodies with a wrong key, and the
// owner (127.0.0.1) lists notes twice a second. Reports how much the log grew and how long the
// owner waited. With "tls" it instead serves HTTPS with a new self-signed certificate (written to
// the folder it prints) for the given time, for checks with openssl.
// With "clients" it instead runs 16, then 50 clients at once from one address (127.0.0.2), each
// request on a new connection, for the given time each: every request must be answered, 200 or 503
// with Retry-After; it prints the counts and the latency percentiles of each run.
// With "burst" it instead opens 100, then 200 connections at once from one address (127.0.0.2),
// over http and over https, each sending one request as soon as it is open: it prints how many were
// answered 200, how many 503 with Retry-After, and how many got no answer (which must be none).
// Usage: web_load_bench [seconds] [notes] | web_load_bench tls [seconds] | web_load_bench clients [seconds] |
//        web_load_bench burst
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "frame/appdata.h"
#include "frame/date.h"
#include "frame/log.h"
#include "net/http.h"
#include "net/http_tls.h"
#include "store/base.h"
#include "store/db.h"
#include "store/note.h"
#include "tests/support/item_store.h"

namespace {

using Clock = std::chrono::steady_clock;
const char KEY[] = "load-key";
FILE* out = nullptr;


int connect_from(const char* source, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{}, addr{};
  local.sin_family = addr.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
    return fd;
  close(fd);
  return -1;
}

// Sends everything (or fails); reads the reply until the server closes or `ms` pass.
std::string exchange(int fd, const std::string& request, int ms) {
  for (size_t done = 0; done < request.size();) {
    const ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::string reply;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  return reply;
}

uintmax_t log_bytes(const std::string& dir) {
  uintmax_t total = 0;
  for (const char* name : {"/quillqx.log", "/quillqx.log.1"}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir + name, ec);
    if (!ec) total += size;
  }
  return total;
}

void serve_until(const std::atomic<bool>& stop) {
  while (!stop) {
    const int fd = http_watch_fd();
    const long long timeout = http_timeout_ms();
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, timeout < 0 || timeout > 20 ? 20 : static_cast<int>(timeout));
    http_poll();
  }
}

int run_tls(int seconds) {
  tHTTP_OPTIONS options;
  options.url = "https://127.0.0.1:0";
  options.api_key = KEY;
  if (!http_tls_pair(options.cert_pem, options.key_pem) || !http_start(options)) return 1;
  fprintf(out, "port=%d cert=%s\n", http_bound_port(), (*appdata_getdir() + "/qh.crt").c_str());
  std::atomic<bool> stop{false};
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
  });
  serve_until(stop);
  timer.join();
  http_stop();
  return 0;
}

// One run of `clients` clients for `seconds`, each request on a new connection (at most
// MAX_REQUESTS in all).
void run_clients_once(int clients, int seconds, int port) {
  constexpr long MAX_REQUESTS = 2000000;
  std::atomic<bool> stop{false};
  std::atomic<long> ok{0}, busy{0}, unanswered{0}, sent{0};
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::vector<std::thread> threads;
  const std::string get = std::string("GET /api/test-connect?key=") + KEY + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      while (!stop && sent++ < MAX_REQUESTS) {
        const auto t0 = Clock::now();
        const int fd = connect_from("127.0.0.2", port);
        const std::string reply = fd >= 0 ? exchange(fd, get, 5000) : std::string();
        if (fd >= 0) close(fd);
        const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
        if (reply.rfind("HTTP/1.1 200", 0) == 0) ++ok;
        else if (reply.rfind("HTTP/1.1 503", 0) == 0 && head.find("\r\nRetry-After: ") != std::string::npos) ++busy;
        else ++unanswered;
        latencies[static_cast<size_t>(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  }
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
  });
  serve_until(stop);
  timer.join();
  // Requests still under way when the time is up are served to their end.
  std::atomic<bool> joined{false};
  std::thread finisher([&] {
    for (auto& t : threads) t.join();
    joined = true;
  });
  serve_until(joined);
  finisher.join();
  std::vector<double> all;
  for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
  std::sort(all.begin(), all.end());
  if (all.empty()) return;
  const auto at = [&all](double q) { return all[std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())))]; };
  fprintf(out, "name=clients_%d_one_address n=%zu median_ms=%.3f min_ms=%.3f p99_ms=%.3f max_ms=%.3f ok_200=%ld "
               "busy_503=%ld unanswered=%ld seconds=%d limit_per_address=%u\n",
          clients, all.size(), at(0.5), all.front(), at(0.99), all.back(), ok.load(), busy.load(), unanswered.load(),
          seconds, HTTP_MAX_CONNECTIONS_PER_IP);
}

int run_clients(int seconds) {
  log_open();
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.api_key = KEY;
  if (!http_start(options)) return 1;
  for (int clients : {16, 50}) run_clients_once(clients, seconds, http_bound_port());
  http_stop();
  return 0;
}

// How a reply counts: 200, 503 with Retry-After, or nothing recognisable (unanswered).
enum class tANSWER { OK, BUSY, NONE };

tANSWER answer_of(const std::string& reply) {
  const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  if (head.rfind("HTTP/1.1 200", 0) == 0) return tANSWER::OK;
  if (head.rfind("HTTP/1.1 503", 0) == 0 && head.find("\r\nRetry-After: ") != std::string::npos) return tANSWER::BUSY;
  return tANSWER::NONE;
}

size_t keep_head(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One https request on a new connection from 127.0.0.2, its reply's head and body as text.
std::string tls_exchange(int port) {
  CURL* c = curl_easy_init();
  std::string reply;
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/api/test-connect?key=" + KEY;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_INTERFACE, "127.0.0.2");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);  // the bench's own server
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, keep_head);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_head);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  if (curl_easy_perform(c) != CURLE_OK) reply.clear();
  curl_easy_cleanup(c);
  return reply;
}

// `connections` clients of one address, released together: each opens its connection and sends its
// request at once.
void run_burst_once(int connections, bool tls, int port) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, done{false};
  std::atomic<long> counts[3] = {0, 0, 0};
  const std::string get = std::string("GET /api/test-connect?key=") + KEY + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c)
    threads.emplace_back([&] {
      ++ready;
      while (!go) std::this_thread::yield();
      std::string reply;
      if (tls) {
        reply = tls_exchange(port);
      } else if (const int fd = connect_from("127.0.0.2", port); fd >= 0) {
        reply = exchange(fd, get, 10000);
        close(fd);
      }
      ++counts[static_cast<int>(answer_of(reply))];
    });
  std::thread releaser([&] {
    while (ready < connections) std::this_thread::yield();
    go = true;
    for (auto& t : threads) t.join();
    done = true;
  });
  serve_until(done);
  releaser.join();
  fprintf(out, "name=burst_%s_one_address connections=%d ok_200=%ld busy_503=%ld unanswered=%ld limit_per_address=%u\n",
          tls ? "https" : "http", connections, counts[0].load(), counts[1].load(), counts[2].load(),
          HTTP_MAX_CONNECTIONS_PER_IP);
}

int run_burst() {
  log_open();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (const bool tls : {false, true}) {
    tHTTP_OPTIONS options;
    options.url = tls ? "https://127.0.0.1:0" : "http://127.0.0.1:0";
    options.api_key = KEY;
    if (tls && !http_tls_pair(options.cert_pem, options.key_pem)) return 1;
    if (!http_start(options)) return 1;
    for (int connections : {100, 200}) run_burst_once(connections, tls, http_bound_port());
    http_stop();
  }
  curl_global_cleanup();
  return 0;
}

int run_load(int seconds, int notes) {
  const std::string dir = *appdata_getdir();
  if (qh_test::open_item_store(dir + "/load.qv3") != 1) return 1;
  for (int i = 0; i < notes; ++i) {
    tNOTE* note = note_create();
    note->title = "Note " + std::to_string(i);
    note->body = "Body of note " + std::to_string(i);
    note_save(note);
  }
  log_open();
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.api_key = KEY;
  if (!http_start(options)) return 1;
  const int port = http_bound_port();
  const uintmax_t log_before = log_bytes(dir);
  std::atomic<bool> stop{false};
  std::atomic<long> floods{0}, flood_refused{0}, held_reconnects{0};
  std::vector<std::thread> threads;
  // Two addresses, 16 connections each, one header line a second each.
  for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&, address] {
        while (!stop) {
          const int fd = connect_from(address, port);
          if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
          }
          ++held_reconnects;
          bool open = send(fd, "GET /index.html HTTP/1.1\r\n", 26, MSG_NOSIGNAL) > 0;
          while (open && !stop) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            open = send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) > 0;
            char c;
            if (recv(fd, &c, 1, MSG_DONTWAIT) == 0) open = false;
          }
          close(fd);
        }
      });
    }
  }
  // A flood of 1 MiB posts with a wrong key.
  const std::string body(1 << 20, 'x');
  const std::string post = "POST /api/push?key=wrong HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const std::string address = "127.0.0." + std::to_string(4 + i);
      while (!stop) {
        const int fd = connect_from(address.c_str(), port);
        if (fd < 0) continue;
        ++floods;
        if (exchange(fd, post, 2000).rfind("HTTP/1.1 403", 0) == 0) ++flood_refused;
        close(fd);
      }
    });
  }
  // The owner's browser.
  std::vector<double> owner_ms;
  long owner_failed = 0;
  threads.emplace_back([&] {
    const std::string get = std::string("GET /api/notes.txt?key=") + KEY + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto t0 = Clock::now();
      const int fd = connect_from("127.0.0.1", port);
      const std::string reply = fd >= 0 ? exchange(fd, get, 5000) : std::string();
      if (fd >= 0) close(fd);
      if (stop) break;  // the server stopped serving during this call
      if (reply.rfind("HTTP/1.1 200", 0) == 0) owner_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      else ++owner_failed;
    }
  });
  std::thread timer([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
  });
  serve_until(stop);
  timer.join();
  for (auto& t : threads) t.join();
  http_stop();
  const double grew = static_cast<double>(log_bytes(dir) - log_before);
  std::sort(owner_ms.begin(), owner_ms.end());
  fprintf(out, "seconds=%d notes=%d log_growth_bytes=%.0f log_growth_per_minute_mb=%.3f\n", seconds, notes, grew,
          grew / seconds * 60 / 1e6);
  fprintf(out, "flood_posts=%ld refused_403=%ld held_connections_opened=%ld\n", floods.load(), flood_refused.load(),
          held_reconnects.load());
  if (!owner_ms.empty())
    fprintf(out, "name=owner_notes_txt_under_load n=%d median_ms=%.3f min_ms=%.3f max_ms=%.3f listings=%zu failed=%ld\n",
            notes, owner_ms[owner_ms.size() / 2], owner_ms.front(), owner_ms.back(), owner_ms.size(), owner_failed);
  db_close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = bench::private_start();
  if (folder.empty()) return 1;
  out = bench::out();
  const bool tls = argc > 1 && strcmp(argv[1], "tls") == 0;
  const bool clients = argc > 1 && strcmp(argv[1], "clients") == 0;
  if (argc > 1 && strcmp(argv[1], "burst") == 0) {
    const int rc = run_burst();
    std::filesystem::remove_all(folder);
    return rc;
  }
  const bool named = tls || clients;
  const int seconds = std::max(1, atoi(argc > (named ? 2 : 1) ? argv[named ? 2 : 1] : (clients ? "30" : "60")));
  const int rc = tls ? run_tls(seconds) : clients ? run_clients(seconds) : run_load(seconds, argc > 2 ? atoi(argv[2]) : 10000);
  if (!tls) std::filesystem::remove_all(folder);
  return rc;
}
