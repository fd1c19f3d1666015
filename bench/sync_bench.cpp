// A sync of 10,000 notes between two instances: this process holds the notes and runs the sync
// client; a child process is the other instance, its own empty database behind the web server
// (HTTPS on a loopback port), driven the way the program drives it. The first run sends every
// note; the second, with nothing changed, only compares. Each is timed once per round, with a fresh
// pair of databases per round. Prints "name=<what> n=<notes> median_ms=<x> min_ms=<y>" lines and,
// as the limits to hold them against, the goals 20 s and 2 s.
// Usage: sync_bench [notes [rounds]] (default 10000 3).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "net/http.h"
#include "net/http_tls.h"
#include "net/sync.h"
#include "store/base.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/note.h"
#include "tests/support/item_store.h"

namespace {

const char KEY[] = "bench-sync-key";

// The other instance: serves its database until the parent closes the pipe.
[[noreturn]] void serve(const std::string& db_path, const std::string& cert, const std::string& key, int port_out,
                        int parent_gone) {
  if (qh_test::open_item_store(db_path) != 1) _exit(2);
  tHTTP_OPTIONS options;
  options.url = "https://127.0.0.1:0";
  options.api_key = KEY;
  options.cert_pem = cert;
  options.key_pem = key;
  if (http_start(options) != 1) _exit(3);
  const int port = http_bound_port();
  if (write(port_out, &port, sizeof port) != sizeof port) _exit(4);
  for (;;) {
    pollfd fds[2] = {{http_watch_fd(), POLLIN, 0}, {parent_gone, POLLIN, 0}};
    const long long wait = http_timeout_ms();
    poll(fds, 2, wait < 0 || wait > 100 ? 100 : static_cast<int>(wait));
    if (fds[1].revents) break;
    http_poll();
  }
  http_stop();
  db_close();
  _exit(0);
}

struct tPEER {
  pid_t pid = 0;
  int port = 0;
  int hold = -1;  // closing it ends the child
};

tPEER start_peer(const std::string& db_path, const std::string& cert, const std::string& key) {
  int port_pipe[2], hold_pipe[2];
  tPEER peer;
  if (pipe(port_pipe) != 0 || pipe(hold_pipe) != 0) return peer;
  peer.pid = fork();
  if (peer.pid == 0) {
    close(port_pipe[0]);
    close(hold_pipe[1]);
    serve(db_path, cert, key, port_pipe[1], hold_pipe[0]);
  }
  close(port_pipe[1]);
  close(hold_pipe[0]);
  if (read(port_pipe[0], &peer.port, sizeof peer.port) != sizeof peer.port) peer.port = 0;
  close(port_pipe[0]);
  peer.hold = hold_pipe[1];
  return peer;
}

void stop_peer(tPEER& peer) {
  close(peer.hold);
  waitpid(peer.pid, nullptr, 0);
}

// Made in one group of writes: the setup is not what is timed.
void make_notes(int n) {
  std::mt19937 rng(7);
  db_tx_begin();
  for (int i = 0; i < n; ++i) {
    tNOTE* note = note_create();
    note->title = "Note " + std::to_string(i);
    note->body = bench::words(rng, 200 + i % 600);
    note_save(note);
  }
  db_tx_end(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = bench::private_start();
  if (folder.empty()) return 1;
  const int n = argc > 1 ? atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  std::string cert, key;
  if (!http_tls_make_self_signed(cert, key)) return 1;
  const std::string cert_file = folder + "/peer.crt";
  FILE* f = fopen(cert_file.c_str(), "w");
  if (!f) return 1;
  fputs(cert.c_str(), f);
  fclose(f);
  log_open();
  std::vector<double> first, second;
  for (int round = 0; round < rounds; ++round) {
    const std::string here = folder + "/here" + std::to_string(round) + ".qv3";
    const std::string there = folder + "/there" + std::to_string(round) + ".qv3";
    tPEER peer = start_peer(there, cert, key);  // before this side opens its file: nothing is shared
    if (peer.port == 0) return 1;
    if (qh_test::open_item_store(here) != 1) return 1;
    make_notes(n);
    tCONFIG* cfg = config_new();
    cfg->app_filename = folder + "/main.cfg";
    prefs_set(cfg);
    config_set_str(cfg, "prefs", "sync_server_name", "127.0.0.1");
    config_set_str(cfg, "prefs", "sync_server_port", std::to_string(peer.port));
    config_set_str(cfg, "prefs", "sync_api_key", KEY);
    config_set_str(cfg, "prefs", "sync_server_cert", cert_file);
    auto t0 = bench::Clock::now();
    const bool ok1 = sync_run().has_value();
    first.push_back(bench::ms_since(t0));
    t0 = bench::Clock::now();
    const bool ok2 = sync_run().has_value();
    second.push_back(bench::ms_since(t0));
    prefs_set(nullptr);
    config_free(cfg);
    db_close();
    base_caches_clear();
    stop_peer(peer);
    if (!ok1 || !ok2) {
      std::fprintf(bench::out(), "sync failed in round %d\n", round);
      return 1;
    }
  }
  bench::print_line("sync_first_run", n, first);
  bench::print_line("sync_first_run_goal", n, {20000.0});
  bench::print_line("sync_unchanged_run", n, second);
  bench::print_line("sync_unchanged_run_goal", n, {2000.0});
  if (!bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
