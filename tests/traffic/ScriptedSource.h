/*
 * Gives tests an InterfaceSource whose interface and address tables are public members: each read
 * counts itself, then copies the scripted table into the caller's unless a flag makes it fail or
 * throw. InterfaceRow and AddressRow build rows from a few numbers, and row() lets a test edit one
 * scripted interface in place between polls.
 */
#pragma once

// An interface source whose two tables the test writes, with a count of reads.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "net/InterfaceSource.h"

namespace quenmara::test {

// a.b.c.d as MIB_IPADDRROW::dwAddr holds it: the first octet in the lowest 8 bits.
constexpr std::uint32_t Ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // Example: Ipv4(10, 0, 0, 5) is 0x0500000A.
    return a | b << 8 | c << 16 | d << 24;
}

inline MIB_IFROW InterfaceRow(std::uint32_t index, const std::string& description,
                              std::uint64_t inOctets = 0, std::uint64_t outOctets = 0,
                              std::uint64_t speed = 1'000'000'000) {
    MIB_IFROW row;
    row.dwIndex = index;
    row.dwSpeed = speed;
    row.dwPhysAddrLen = 6;
    // The prefix 02 with the index in the last two bytes, so index 2 shows as MAC address
    // 02-00-00-00-00-02.
    row.bPhysAddr = {0x02,
                     0x00,
                     0x00,
                     0x00,
                     static_cast<std::uint8_t>(index >> 8),
                     static_cast<std::uint8_t>(index)};
    row.dwInOctets = inOctets;
    row.dwOutOctets = outOctets;
    // The description is cut to leave one byte free, and dwDescrLen counts that byte: "eth0" gives
    // a length of 5, which readers take 1 from again.
    const std::size_t length = std::min(description.size(), row.bDescr.size() - 1);
    std::memcpy(row.bDescr.data(), description.data(), length);
    row.dwDescrLen = static_cast<std::uint32_t>(length + 1);
    return row;
}

inline MIB_IPADDRROW AddressRow(std::uint32_t addr, std::uint32_t index) {
    MIB_IPADDRROW row;
    row.dwAddr = addr;
    row.dwIndex = index;
    return row;
}

class ScriptedSource : public InterfaceSource {
public:
    bool ReadInterfaceTable(TMIBIfArray& table) override {
        ++interfaceReads;
        // The throw is checked before the failure flag, so a test with both set gets the
        // exception; either way the counter has already gone up.
        if (throwOnInterfaceRead)
            throw std::runtime_error("scripted read failure");
        if (failInterfaceRead)
            return false;
        table = interfaces;
        return true;
    }

    bool ReadAddressTable(TMibIPAddrArray& table) override {
        ++addressReads;
        if (failAddressRead)
            return false;
        table = addresses;
        return true;
    }

    // The row of interface index, which must be scripted.
    MIB_IFROW& row(std::uint32_t index) {
        for (MIB_IFROW& r : interfaces) {
            if (r.dwIndex == index)
                return r;
        }
        // An index that is not scripted aborts the run, since there is no row to return a
        // reference to.
        std::abort();
    }

    TMIBIfArray interfaces;
    TMibIPAddrArray addresses;
    bool failInterfaceRead = false;
    bool throwOnInterfaceRead = false;
    bool failAddressRead = false;
    int interfaceReads = 0;
    int addressReads = 0;
};

} // namespace quenmara::test
