#include "frame/netif.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>

#include "frame/log.h"

// Link-layer addresses of the interfaces, in the order the kernel lists them. The loopback device
// and interfaces without a hardware address (all zero bytes) are left out.
std::vector<std::vector<uint8_t>> netif_hw_addresses() {
  std::vector<std::vector<uint8_t>> out;
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    log_line(" !! cannot list the network interfaces");
    return out;
  }
  for (struct ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET) continue;
    if (ifa->ifa_flags & IFF_LOOPBACK) continue;
    const auto* ll = reinterpret_cast<const struct sockaddr_ll*>(ifa->ifa_addr);
    size_t len = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    std::vector<uint8_t> addr(ll->sll_addr, ll->sll_addr + len);
    if (addr.empty() || std::all_of(addr.begin(), addr.end(), [](uint8_t b) { return b == 0; })) continue;
    out.push_back(std::move(addr));
  }
  freeifaddrs(list);
  return out;
}
