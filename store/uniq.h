// Unique ids of records (across files and machines) and this machine's id.
#pragma once
#include <cstdint>
#include <vector>

uint64_t db_new_uniq_id();
// Forgets the generator's second and count and sets where each second's numbers start (tests).
void db_uniq_reset(int32_t offset = 0);
uint64_t machine_id_get();
void machine_id_reset();  // forgets the cached id (tests)
// Where the hardware addresses come from: the network interfaces, or a test's list (NULL restores).
void machine_id_set_source(std::vector<std::vector<uint8_t>> (*source)());
