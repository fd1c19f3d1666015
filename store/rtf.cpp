#include "store/rtf.h"

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>

#include "frame/log.h"

namespace {

constexpr int MAX_PASSES = 255;
constexpr int MAX_SUBST = 250;             // substitutions per pass (and pair table size)
constexpr int BYTE_TABLE = MAX_SUBST + 1;  // escape byte + one code byte per substitution
constexpr uint8_t SIG0 = 'e', SIG1 = 'b';
constexpr uint8_t MARK_LAST = ']', MARK_MORE = '[';
constexpr uint8_t HEADER_END = '[';
// No pass can lengthen the text, so every intermediate list of a valid block fits the length field.
constexpr size_t UNPACK_MAX = 0xFFFFFF;

// Scratch space of one pack, kept across its passes: the pair counts (indexed second << 8 | first,
// so a linear scan visits pairs with the second byte as the outer order) and a pair lookup table.
struct PackWork {
  std::vector<uint32_t> pairs = std::vector<uint32_t>(65536, 0);
  std::vector<int16_t> lookup = std::vector<int16_t>(65536, -1);
  std::vector<uint8_t> spare;  // the list being rewritten into
};

inline unsigned pair_key(uint8_t first, uint8_t second) { return (unsigned(second) << 8) | first; }

uint8_t checksum(const uint8_t* data, size_t n) {
  unsigned sum = 0;
  for (size_t i = 0; i < n; i++) sum += data[i];
  return uint8_t(sum);
}

// The 251 rarest byte values: ascending count, equal counts by ascending value.
std::array<uint8_t, BYTE_TABLE> rarest_bytes(const std::array<uint32_t, 256>& count) {
  std::array<uint8_t, 256> order;
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint8_t a, uint8_t b) { return count[a] < count[b]; });
  std::array<uint8_t, BYTE_TABLE> table;
  std::copy_n(order.begin(), BYTE_TABLE, table.begin());
  return table;
}

// The 250 most frequent pairs (keys into work.pairs): descending count, equal counts in the order
// second byte outer, first byte inner. Found by the 250th highest count, then one ordered scan.
std::vector<uint16_t> top_pairs(const std::vector<uint32_t>& pairs) {
  std::vector<uint32_t> counts;
  for (uint32_t c : pairs)
    if (c) counts.push_back(c);
  uint32_t threshold = 1;
  size_t room_at_threshold = counts.size();
  if (counts.size() > size_t(MAX_SUBST)) {
    std::nth_element(counts.begin(), counts.begin() + (MAX_SUBST - 1), counts.end(),
                     std::greater<uint32_t>());
    threshold = counts[MAX_SUBST - 1];
    size_t above = size_t(
        std::count_if(counts.begin(), counts.end(), [&](uint32_t c) { return c > threshold; }));
    room_at_threshold = MAX_SUBST - above;
  }
  std::vector<uint16_t> top;
  top.reserve(MAX_SUBST);
  for (unsigned key = 0; key < 65536; key++) {
    uint32_t c = pairs[key];
    if (c < threshold) continue;
    if (c == threshold) {
      if (!room_at_threshold) continue;
      room_at_threshold--;
    }
    top.push_back(uint16_t(key));
  }
  std::stable_sort(top.begin(), top.end(),
                   [&](uint16_t a, uint16_t b) { return pairs[a] > pairs[b]; });
  return top;
}

struct Subst {
  uint8_t code, first, second;
};

// One substitution pass over list; see rtf_pass.
size_t run_pass(std::vector<uint8_t>& list, PackWork& work) {
  const size_t n = list.size();
  const uint8_t* s = list.data();
  std::array<uint32_t, 256> count{};
  std::vector<uint32_t>& pairs = work.pairs;
  std::fill(pairs.begin(), pairs.end(), 0);
  for (size_t i = 0; i < n; i++) count[s[i]]++;
  for (size_t i = 0; i + 1 < n; i++) pairs[pair_key(s[i], s[i + 1])]++;

  const std::array<uint8_t, BYTE_TABLE> rare = rarest_bytes(count);
  const std::vector<uint16_t> top = top_pairs(pairs);
  const uint8_t esc = rare[0];

  // Candidate k puts code byte rare[k + 1] in place of pair top[k] while that pays.
  size_t cands = 0;
  while (cands < top.size() && int64_t(count[rare[cands + 1]]) < int64_t(pairs[top[cands]]) - 3)
    cands++;
  if (!cands) return 0;

  std::vector<int16_t>& lookup = work.lookup;
  std::array<bool, 256> escaped{};
  escaped[esc] = true;
  for (size_t k = 0; k < cands; k++) {
    lookup[top[k]] = int16_t(k);
    escaped[rare[k + 1]] = true;
  }

  // Trial walk with every candidate.
  std::vector<int64_t> uses(cands, 0);
  std::array<int64_t, 256> literals{};
  int64_t total_uses = 0, total_literals = 0;
  for (size_t i = 0; i < n;) {
    if (i + 1 < n) {
      int16_t k = lookup[pair_key(s[i], s[i + 1])];
      if (k >= 0) {
        uses[size_t(k)]++;
        total_uses++;
        i += 2;
        continue;
      }
    }
    if (escaped[s[i]]) {
      literals[s[i]]++;
      total_literals++;
    }
    i++;
  }
  for (size_t k = 0; k < cands; k++) lookup[top[k]] = -1;
  if (total_uses - total_literals <= 1) return 0;

  std::vector<Subst> accepted;
  int64_t total_gain = -literals[esc];
  for (size_t k = 0; k < cands; k++) {
    int64_t gain = uses[k] - literals[rare[k + 1]];
    if (gain <= 3) continue;
    total_gain += gain - 3;
    accepted.push_back({rare[k + 1], uint8_t(top[k] & 0xFF), uint8_t(top[k] >> 8)});
  }
  if (accepted.empty() || total_gain < 6) return 0;

  // Rewrite with the accepted substitutions only, behind the pass header.
  escaped.fill(false);
  escaped[esc] = true;
  for (const Subst& a : accepted) {
    lookup[pair_key(a.first, a.second)] = a.code;
    escaped[a.code] = true;
  }
  std::vector<uint8_t>& out = work.spare;
  out.clear();
  out.reserve(n);
  out.push_back(esc);
  out.push_back(uint8_t(accepted.size()));
  for (const Subst& a : accepted) out.insert(out.end(), {a.code, a.first, a.second});
  out.push_back(HEADER_END);
  for (size_t i = 0; i < n;) {
    if (i + 1 < n) {
      int16_t code = lookup[pair_key(s[i], s[i + 1])];
      if (code >= 0) {
        out.push_back(uint8_t(code));
        i += 2;
        continue;
      }
    }
    if (escaped[s[i]]) out.push_back(esc);
    out.push_back(s[i]);
    i++;
  }
  for (const Subst& a : accepted) lookup[pair_key(a.first, a.second)] = -1;
  list.swap(out);
  return list.size();
}

int passes_with(std::vector<uint8_t>& list, size_t n, PackWork& work) {
  int passes = 0;
  size_t len = n;
  while (passes < MAX_PASSES) {
    size_t got = run_pass(list, work);
    if (!got) break;
    len = got;
    passes++;
  }
  const uint8_t head[6] = {
      SIG0, SIG1, uint8_t(passes), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
  list.insert(list.begin(), head, head + 6);
  return 1;
}

// Packs one block of at most RTF_BLOCK_MAX bytes and appends it to out.
void pack_block(const uint8_t* data, size_t n, uint8_t mark, PackWork& work,
                std::vector<uint8_t>& out) {
  std::vector<uint8_t> list(data, data + n);
  passes_with(list, n, work);
  out.insert(out.end(), list.begin(), list.end());
  out.push_back(checksum(data, n));
  out.push_back(mark);
}

// Undoes one pass of list (its header first) into out. Returns false when the header is corrupt,
// the coded data is cut short, or the result would pass `cap` bytes.
bool unpass_one(const std::vector<uint8_t>& list, std::vector<uint8_t>& out, size_t cap, bool* over) {
  const size_t n = list.size();
  if (n < 2) {
    log_line("Error3: Corrupted compressed file. (pass header cut short)");
    return false;
  }
  const uint8_t esc = list[0];
  const unsigned subst = list[1];
  size_t pos = 2;
  if (subst < 1 || subst > unsigned(MAX_SUBST) || n - pos < 3 * size_t(subst) + 1) {
    log_linef("Error3: Corrupted compressed file. (pass header of %u substitutions)", subst);
    return false;
  }
  // Each code byte maps to its pair; the escape byte and the code bytes must all differ.
  std::array<int, 256> pair;
  pair.fill(-1);
  for (unsigned k = 0; k < subst; k++, pos += 3) {
    const uint8_t code = list[pos];
    if (code == esc || pair[code] >= 0) {
      log_linef("Error3: Corrupted compressed file. (code byte %d used twice)", code);
      return false;
    }
    pair[code] = list[pos + 1] | (list[pos + 2] << 8);
  }
  if (list[pos] != HEADER_END) {
    log_linef("Error3: Corrupted compressed file. (%d)", list[pos]);
    return false;
  }
  pos++;

  // Measured first, so that a pass that would grow past the cap allocates nothing.
  size_t size = 0;
  for (size_t i = pos; i < n; i++) {
    if (list[i] == esc) {
      if (++i == n) {
        log_line("Error3: Corrupted compressed file. (escape byte at the end)");
        return false;
      }
      size++;
    } else {
      size += pair[list[i]] >= 0 ? 2 : 1;
    }
  }
  if (size > cap) {
    log_linef("Error3: Corrupted compressed file. (expands beyond %zu bytes)", cap);
    *over = true;
    return false;
  }
  out.resize(size);
  uint8_t* o = out.data();
  for (; pos < n; pos++) {
    const uint8_t b = list[pos];
    if (b == esc) {
      *o++ = list[++pos];
    } else if (pair[b] >= 0) {
      *o++ = uint8_t(pair[b]);
      *o++ = uint8_t(pair[b] >> 8);
    } else {
      *o++ = b;
    }
  }
  return true;
}

}  // namespace

size_t rtf_pass(std::vector<uint8_t>* list) {
  PackWork work;
  return run_pass(*list, work);
}

int rtf_passes(std::vector<uint8_t>* list, size_t n) {
  PackWork work;
  return passes_with(*list, n, work);
}

int rtf_pack(const uint8_t* data, size_t n, std::vector<uint8_t>* out, int last) {
  out->clear();
  PackWork work;
  // A text longer than one block's length field goes into several blocks chained with '['.
  size_t pos = 0;
  do {
    const size_t len = std::min(RTF_BLOCK_MAX, n - pos);
    const bool final_block = pos + len == n;
    const uint8_t mark = final_block && last ? MARK_LAST : MARK_MORE;
    pack_block(data + pos, len, mark, work, *out);
    pos += len;
  } while (pos < n);
  return 1;
}

// Undoes the passes of a list that begins with 'e' 'b' P; `over` tells a list that grew past `cap`.
static bool unpass_all(std::vector<uint8_t>& cur, size_t cap, bool* over) {
  if (cur.empty() || cur[0] != SIG0) {
    log_line("Error1a: This does not look like a compressed file.");
    return false;
  }
  if (cur.size() < 2 || cur[1] != SIG1) {
    log_line("Error2a: This does not look like a compressed file.");
    return false;
  }
  if (cur.size() < 3) {
    log_line("Error3: Corrupted compressed file. (pass count missing)");
    return false;
  }
  const int passes = cur[2];
  cur.erase(cur.begin(), cur.begin() + 3);
  std::vector<uint8_t> next;
  for (int p = 0; p < passes; p++) {
    if (!unpass_one(cur, next, cap, over)) return false;
    cur.swap(next);
  }
  return true;
}

int rtf_unpass(std::vector<uint8_t>* list, size_t limit) {
  bool over = false;
  return unpass_all(*list, std::min(UNPACK_MAX, limit), &over) ? 1 : 0;
}

int rtf_unpack(const uint8_t* buf, size_t n, std::vector<uint8_t>* out, size_t limit) {
  out->clear();
  std::vector<uint8_t> joined, block;
  bool mismatch = false;
  size_t i = 0;
  for (;;) {
    if (i >= n || buf[i] != SIG0) {
      log_line("Error1: This does not look like a compressed buffer.");
      return 0;
    }
    if (i + 1 >= n || buf[i + 1] != SIG1) {
      log_linef("Error2: This does not look like a compressed buffer. (%d)",
                i + 1 < n ? buf[i + 1] : -1);
      return 0;
    }
    // A block is the 6-byte header, L payload bytes, the checksum and the end mark.
    const size_t left = n - i;
    const size_t len = left < 8 ? 0 : (size_t(buf[i + 3]) << 16) | (buf[i + 4] << 8) | buf[i + 5];
    if (left < 8 || left - 8 < len) {
      log_line("Error: Unexpectedly short buffer.");
      return 0;
    }
    const uint8_t stored_sum = buf[i + 6 + len];
    const uint8_t mark = buf[i + 7 + len];
    if (mark != MARK_LAST && mark != MARK_MORE) {
      log_linef("Error4: Reading compressed buffer. (%d)", mark);
      return 0;
    }
    block.assign(buf + i, buf + i + 6 + len);
    block.erase(block.begin() + 3, block.begin() + 6);  // 'e' 'b' P, then the payload
    // The blocks share one budget: what the blocks before have used is gone.
    const size_t budget = limit - joined.size();
    bool over = false;
    if (!unpass_all(block, std::min(UNPACK_MAX, budget), &over)) {
      if (!over || budget >= UNPACK_MAX) return 0;
      log_linef("Error: the packed text unpacks to more than %zu bytes", limit);
      return RTF_TOO_LARGE;
    }
    if (block.size() > budget) {  // a pass-less block longer than what is left
      log_linef("Error: the packed text unpacks to more than %zu bytes", limit);
      return RTF_TOO_LARGE;
    }
    const uint8_t sum = checksum(block.data(), block.size());
    if (sum != stored_sum) {
      log_linef("Error: Checksum mismatch (%dvs%d)", sum, stored_sum);
      mismatch = true;  // what decodes is kept: the caller shows it and warns
    }
    joined.insert(joined.end(), block.begin(), block.end());
    i += len + 8;
    if (mark == MARK_LAST) break;
  }
  log_linef("Decompression ratio = %g", double(joined.size()) / double(n));
  out->swap(joined);
  return mismatch ? RTF_CHECKSUM_MISMATCH : 1;
}
