#include "net/windows/WindowsSource.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the Winsock headers: winsock2.h has to come before windows.h, and GetIfTable2 and its
// rows are declared only once ws2ipdef.h has been seen.
#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "net/windows/SizingProtocol.h"

namespace quenmara {

namespace {

constexpr std::uint64_t kCappedSpeed = std::numeric_limits<std::uint32_t>::max();

// GetIfTable and GetIpAddrTable take a ULONG size; the protocol speaks uint32_t.
template <class Table, class Read>
std::uint32_t CallWithSize(Read read, void* buffer, std::uint32_t* size) {
    ULONG bytes = *size;
    const DWORD result = read(static_cast<Table*>(buffer), &bytes);
    *size = bytes;
    return result;
}

// The buffer holds rows at whatever alignment the table gives them; copying out avoids
// reading through a pointer into it.
template <class SdkRow> SdkRow CopyRow(std::span<const std::byte> bytes) {
    SdkRow row;
    std::memcpy(&row, bytes.data(), sizeof row);
    return row;
}

} // namespace

std::optional<std::unordered_map<std::uint32_t, WideIfReading>> ReadWideIfTable() {
    PMIB_IF_TABLE2 table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || table == nullptr)
        return std::nullopt;
    // The table is the system's allocation and goes back to it on every path.
    const std::unique_ptr<MIB_IF_TABLE2, decltype(&FreeMibTable)> owned(table, FreeMibTable);
    std::unordered_map<std::uint32_t, WideIfReading> readings;
    readings.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& row = table->Table[i];
        readings[row.InterfaceIndex] = {row.InOctets, row.OutOctets, row.ReceiveLinkSpeed};
    }
    return readings;
}

MIB_IFROW ConvertIfRow(const ::MIB_IFROW& row, const WideIfReading* wide) {
    MIB_IFROW out;
    out.dwIndex = row.dwIndex;
    out.dwSpeed = row.dwSpeed;
    if (out.dwSpeed == kCappedSpeed) {
        // The wide reading can repeat the cap for a disconnected adapter, or answer all ones
        // when it has no speed; neither is a speed.
        const bool known = wide && wide->receiveLinkSpeed != kCappedSpeed &&
                           wide->receiveLinkSpeed != std::numeric_limits<std::uint64_t>::max();
        out.dwSpeed = known ? wide->receiveLinkSpeed : 0;
    }
    out.dwPhysAddrLen = std::min<std::uint32_t>(row.dwPhysAddrLen, kMaxPhysAddrBytes);
    std::memcpy(out.bPhysAddr.data(), row.bPhysAddr, out.dwPhysAddrLen);
    if (wide) {
        out.dwInOctets = wide->inOctets;
        out.dwOutOctets = wide->outOctets;
        out.counterBits = 64;
    } else {
        out.dwInOctets = row.dwInOctets;
        out.dwOutOctets = row.dwOutOctets;
        out.counterBits = 32;
    }
    out.dwDescrLen = std::min<std::uint32_t>(row.dwDescrLen, kMaxDescrBytes);
    std::memcpy(out.bDescr.data(), row.bDescr, out.dwDescrLen);
    return out;
}

MIB_IPADDRROW ConvertIpAddrRow(const ::MIB_IPADDRROW& row) {
    MIB_IPADDRROW out;
    out.dwAddr = row.dwAddr;
    out.dwIndex = row.dwIndex;
    out.dwMask = row.dwMask;
    out.dwBCastAddr = row.dwBCastAddr;
    out.dwReasmSize = row.dwReasmSize;
    out.unused1 = row.unused1;
    out.wType = row.wType;
    return out;
}

bool WindowsSource::ReadInterfaceTable(TMIBIfArray& table) {
    const PlatformTableRead read = [](void* buffer, std::uint32_t* size) {
        return CallWithSize<MIB_IFTABLE>(
            [](PMIB_IFTABLE t, PULONG s) { return GetIfTable(t, s, FALSE); }, buffer, size);
    };
    const TableLayout layout{offsetof(MIB_IFTABLE, table), sizeof(::MIB_IFROW)};
    // One GetIfTable2 call gives every interface's 64-bit counters. Should it fail, the 32-bit
    // counters of GetIfTable still count, marked as wrapping; an interface that appeared
    // between the two calls is read the same way.
    const auto wide = ReadWideIfTable();
    return ReadSizedTable(
        read, layout,
        [&wide](std::span<const std::byte> bytes) {
            const auto row = CopyRow<::MIB_IFROW>(bytes);
            const WideIfReading* reading = nullptr;
            if (wide) {
                if (const auto found = wide->find(row.dwIndex); found != wide->end())
                    reading = &found->second;
            }
            return ConvertIfRow(row, reading);
        },
        table);
}

bool WindowsSource::ReadAddressTable(TMibIPAddrArray& table) {
    const PlatformTableRead read = [](void* buffer, std::uint32_t* size) {
        return CallWithSize<MIB_IPADDRTABLE>(
            [](PMIB_IPADDRTABLE t, PULONG s) { return GetIpAddrTable(t, s, TRUE); }, buffer, size);
    };
    const TableLayout layout{offsetof(MIB_IPADDRTABLE, table), sizeof(::MIB_IPADDRROW)};
    TMibIPAddrArray rows;
    if (!ReadSizedTable(
            read, layout,
            [](std::span<const std::byte> bytes) {
                return ConvertIpAddrRow(CopyRow<::MIB_IPADDRROW>(bytes));
            },
            rows))
        return false;
    // The order is the platform's promise, and the dotted order is what callers rely on; a
    // sort of a sorted table costs little, so do not take the promise on trust.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return DottedOrderKey(a.dwAddr) < DottedOrderKey(b.dwAddr);
    });
    table = std::move(rows);
    return true;
}

std::unique_ptr<InterfaceSource> CreateSystemSource() {
    return std::make_unique<WindowsSource>();
}

} // namespace quenmara
