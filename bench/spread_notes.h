// A database of notes for the benchmarks that start from a large file.
#pragma once
#include <functional>
#include <random>
#include <string>

#include "bench/bench_common.h"
#include "store/base.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/store.h"

namespace bench {

// `count` notes of 200 x 100 with texts from `words`, spread over a 20,000 x 20,000 pixel canvas
// in rising z, saved in transactions of 1,000; `touch` may change each note (its index given)
// before it is saved. The records are released afterwards.
inline void build_spread_notes(const std::string& path, int count,
                               const std::function<void(int, tNOTE*)>& touch = nullptr) {
  store_init();
  if (db_open(path) != 1) return;
  std::mt19937 rng(count);
  std::uniform_int_distribution<int> grid(0, 2000);
  db_tx_begin();
  for (int i = 0; i < count; i++) {
    if (i % 1000 == 999) {
      db_tx_end(1);
      db_tx_begin();
    }
    tNOTE* note = note_create();
    note->title = words(rng, std::uniform_int_distribution<size_t>(12, 70)(rng));
    note->body = words(rng, std::uniform_int_distribution<size_t>(100, 800)(rng));
    note->x = grid(rng) * 10;
    note->y = grid(rng) * 10;
    note->z = i + 1;
    note->width = 200;
    note->height = 100;
    if (touch) touch(i, note);
    note_save(note);
    base_free(note);
  }
  db_tx_end(1);
  db_close();
  base_caches_clear();
}

}  // namespace bench
