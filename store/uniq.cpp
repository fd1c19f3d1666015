#include "store/uniq.h"

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "frame/date.h"
#include "frame/log.h"
#include "frame/netif.h"

static int64_t uniq_second = 0;
static int32_t uniq_counter = 0;  // ids made in uniq_second so far
static int32_t uniq_offset = -1;  // where this process's count starts in every second; -1: not drawn yet
static uint64_t machine_id_cache = 0;
static std::vector<std::vector<uint8_t>> (*hw_source)() = nullptr;

constexpr int32_t UNIQ_PER_SECOND = 900;

// Ids are second x 1000 + a number below 900. The numbers of one second start at an offset drawn
// once per process and wrap round below 900, so two instances that make ids in the same second
// rarely meet. The generator's own second never goes back and at most 900 ids share one, so ids
// stay unique even when the clock steps backwards.
uint64_t db_new_uniq_id() {
  if (uniq_offset < 0) uniq_offset = static_cast<int32_t>(std::random_device{}() % UNIQ_PER_SECOND);
  int64_t t = date_clock();
  if (t > uniq_second) {
    uniq_second = t;
    uniq_counter = 0;
  } else if (uniq_counter + 1 >= UNIQ_PER_SECOND) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    t = date_clock();
    uniq_second = t > uniq_second ? t : uniq_second + 1;
    uniq_counter = 0;
  } else {
    uniq_counter++;
  }
  const int32_t number = (uniq_offset + uniq_counter) % UNIQ_PER_SECOND;
  return static_cast<uint64_t>(uniq_second) * 1000 + static_cast<uint64_t>(number);
}

void db_uniq_reset(int32_t offset) {
  uniq_second = 0;
  uniq_counter = 0;
  uniq_offset = offset % UNIQ_PER_SECOND;
}

// The first network adapter's 6-byte hardware address as a big-endian number (a 5-byte address
// as if a zero byte came first); the first value above 100 wins.
uint64_t machine_id_get() {
  if (machine_id_cache) return machine_id_cache;
  uint64_t last = 0;
  for (const auto& addr : hw_source ? hw_source() : netif_hw_addresses()) {
    if (addr.size() != 5 && addr.size() != 6) continue;
    uint64_t v = 0;
    std::string text = addr.size() == 5 ? "00" : "";
    for (uint8_t byte : addr) {
      v = v << 8 | byte;
      text += text.empty() ? text_format("%x", byte) : text_format(":%x", byte);
    }
    log_linef("ID %s", text.c_str());
    log_linef("-> %lld", static_cast<long long>(v));
    last = v;
    if (v > 100) break;
  }
  machine_id_cache = last;
  return last;
}

void machine_id_reset() { machine_id_cache = 0; }

void machine_id_set_source(std::vector<std::vector<uint8_t>> (*source)()) {
  hw_source = source;
  machine_id_cache = 0;
}

