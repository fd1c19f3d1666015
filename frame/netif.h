// The network interfaces' hardware addresses, in the kernel's order (used for the machine id).
#pragma once
#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> netif_hw_addresses();
