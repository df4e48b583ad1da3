#pragma once

// The operating system's tables and the two address texts the monitor shows.

#include <cstdint>
#include <span>
#include <string>

#include "net/IPHLPAPI.h"

namespace quenmara {

// "00-1A-2B-3C-4D-5E": each of the first validBytes bytes as two upper-case hexadecimal
// digits, joined by "-". No valid bytes gives "00-00-00-00-00-00"; a negative count gives
// empty text; a count above the 8 bytes held is read as 8.
std::string FormatMacAddress(std::span<const std::uint8_t, kMaxPhysAddrBytes> bytes,
                             std::int32_t validBytes);

// "192.168.  1. 10": each octet right-aligned in three characters, first octet first.
// The first octet is the lowest 8 bits of addr, as in MIB_IPADDRROW::dwAddr.
std::string FormatIPv4Address(std::uint32_t addr);

// The address as one number in dotted order, first octet most significant, so that comparing
// keys compares addresses as they read. addr is laid out as MIB_IPADDRROW::dwAddr: first octet
// in the lowest 8 bits.
std::uint32_t DottedOrderKey(std::uint32_t addr);

} // namespace quenmara
