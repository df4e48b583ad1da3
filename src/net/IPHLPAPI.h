#pragma once

// Portable row and table types for the two operating-system tables the monitor reads:
// the interface table and the IPv4 address table. They live in our namespace so that
// they never collide with the Windows SDK's declarations of the same names.

#include <array>
#include <cstdint>
#include <vector>

namespace quenmara {

constexpr std::size_t kMaxPhysAddrBytes = 8;
constexpr std::size_t kMaxDescrBytes = 256;

// One network interface. Only the members below are kept; every backend fills them.
struct MIB_IFROW {
    std::uint32_t dwIndex = 0;      // interface index: the key from poll to poll
    std::uint64_t dwSpeed = 0;      // nominal link speed in bits per second, 0 when unknown
    std::uint32_t dwPhysAddrLen = 0; // valid bytes in bPhysAddr, 0 to 8
    std::array<std::uint8_t, kMaxPhysAddrBytes> bPhysAddr{};
    std::uint64_t dwInOctets = 0;  // running count of octets received
    std::uint64_t dwOutOctets = 0; // running count of octets sent
    // Width of the two octet counters: 64, or 32 for a source that only has counters that
    // wrap at 2^32. A 64-bit counter that goes down has started again; a 32-bit one wrapped.
    std::uint8_t counterBits = 64;
    std::uint32_t dwDescrLen = 0;  // bytes of bDescr in use, counting the terminating zero
    std::array<char, kMaxDescrBytes> bDescr{}; // description text (UTF-8 on Linux)
};

// One IPv4 address and the interface that carries it.
struct MIB_IPADDRROW {
    // Network byte order as Windows keeps it: the first octet is in the lowest 8 bits
    // (addr & 0xff), whatever the host's byte order.
    std::uint32_t dwAddr = 0;
    std::uint32_t dwIndex = 0;
    std::uint32_t dwMask = 0;
    std::uint32_t dwBCastAddr = 0;
    std::uint32_t dwReasmSize = 0;
    std::uint16_t unused1 = 0;
    std::uint16_t wType = 0;
};

// Interface rows in the order the operating system returns them.
using TMIBIfArray = std::vector<MIB_IFROW>;
// Address rows sorted ascending in dotted order (first octet most significant).
using TMibIPAddrArray = std::vector<MIB_IPADDRROW>;

} // namespace quenmara
