#pragma once

// The table source on Windows: the IP Helper reads GetIfTable and GetIpAddrTable, through
// the two-call sizing protocol, with their rows converted into the portable rows.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "net/InterfaceSource.h"

// The SDK's own rows (iphlpapi.h), declared here so that includers need not pull in
// <windows.h> and its macros.
struct _MIB_IFROW;
struct _MIB_IPADDRROW;

namespace quenmara {

// What GetIfTable2 says of an interface beyond its GetIfTable row: the octet counters in full
// 64 bits, and the receive link speed, which is not capped at 32 bits either.
struct WideIfReading {
    std::uint64_t inOctets = 0;
    std::uint64_t outOctets = 0;
    std::uint64_t receiveLinkSpeed = 0;
};

// Every interface's GetIfTable2 reading by interface index, from one call; nothing when the
// call fails.
std::optional<std::unordered_map<std::uint32_t, WideIfReading>> ReadWideIfTable();

// Converts one SDK interface row, with wide, the same interface's GetIfTable2 reading, when
// there is one. With it the counters are its 64-bit ones (counterBits 64); without it they are
// the row's 32-bit ones, which wrap (counterBits 32). A dwSpeed of 4,294,967,295 is the 32-bit
// field's cap (and what some disconnected adapters report), so the speed is then wide's receive
// link speed, or 0 (unknown) when there is no better one. Lengths beyond the arrays are cut to
// fit.
MIB_IFROW ConvertIfRow(const _MIB_IFROW& row, const WideIfReading* wide);

// Converts one SDK address row; dwAddr keeps its byte order (first octet lowest).
MIB_IPADDRROW ConvertIpAddrRow(const _MIB_IPADDRROW& row);

class WindowsSource : public InterfaceSource {
public:
    // GetIfTable, unsorted, with each row's counters and speed from one GetIfTable2 call when
    // it answers. Returns false, table untouched, when GetIfTable fails.
    bool ReadInterfaceTable(TMIBIfArray& table) override;
    // GetIpAddrTable, then sorted ascending in dotted order. Returns false, table untouched,
    // when the read fails.
    bool ReadAddressTable(TMibIPAddrArray& table) override;
};

} // namespace quenmara
