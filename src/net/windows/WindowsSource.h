#pragma once

// The table source on Windows: the IP Helper reads GetIfTable and GetIpAddrTable, through
// the two-call sizing protocol, with their rows converted into the portable rows.

#include <cstdint>
#include <functional>
#include <optional>

#include "net/InterfaceSource.h"

// The SDK's own rows (iphlpapi.h), declared here so that includers need not pull in
// <windows.h> and its macros.
struct _MIB_IFROW;
struct _MIB_IPADDRROW;

namespace quenmara {

// The 64-bit receive link speed of an interface in bits per second, or nothing when the
// system cannot tell.
using LinkSpeedLookup = std::function<std::optional<std::uint64_t>(std::uint32_t ifIndex)>;

// Asks GetIfEntry2 for the receive link speed of the interface; nothing when it fails.
std::optional<std::uint64_t> QueryReceiveLinkSpeed(std::uint32_t ifIndex);

// Converts one SDK interface row. A dwSpeed of 4,294,967,295 is the 32-bit field's cap (and
// what some disconnected adapters report), so the speed is then taken from lookup, and is 0
// (unknown) when lookup knows nothing better. Lengths beyond the arrays are cut to fit.
MIB_IFROW ConvertIfRow(const _MIB_IFROW& row, const LinkSpeedLookup& lookup);

// Converts one SDK address row; dwAddr keeps its byte order (first octet lowest).
MIB_IPADDRROW ConvertIpAddrRow(const _MIB_IPADDRROW& row);

class WindowsSource : public InterfaceSource {
public:
    // GetIfTable, unsorted. Returns false, table untouched, when the read fails.
    bool ReadInterfaceTable(TMIBIfArray& table) override;
    // GetIpAddrTable, then sorted ascending in dotted order. Returns false, table untouched,
    // when the read fails.
    bool ReadAddressTable(TMibIPAddrArray& table) override;
};

} // namespace quenmara
