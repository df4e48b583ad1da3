#pragma once

// The record of one monitored adapter and the texts of its figures.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "net/InterfaceSource.h"
#include "traffic/TrafficHistory.h"

namespace quenmara {

class TTraffic;

// Told about a record: a new adapter, a freeze, an unfreeze. Empty means nobody listens.
using TTrafficNotify = std::function<void(TTraffic&)>;

// Local wall-clock time at which counting started.
using TDateTime = std::chrono::system_clock::time_point;

// Answers "which IPv4 address does interface N carry" from one reading of the address
// table, made the first time it is asked. A poll that meets many new adapters shares one
// snapshot, so the table is read once per poll at most.
class AddressSnapshot {
public:
    // Reads source's address table the first time it is asked.
    explicit AddressSnapshot(InterfaceSource& source) : m_source(&source) {}
    // Answers from a table read already; null: the read failed.
    explicit AddressSnapshot(const TMibIPAddrArray* table);

    // Whether the address table could be read, so that "no address" is an answer and not a
    // failure. Reads it when it was not yet.
    bool Available();

    // The lowest IPv4 address of the interface as FormatIPv4Address text, or "!not_found!"
    // when it has none or the table cannot be read.
    std::string FindIPAddress(std::uint32_t ifIndex);
    // The lowest IPv4 address of the interface in the layout of MIB_IPADDRROW::dwAddr, or
    // nothing when it has none or the table cannot be read.
    std::optional<std::uint32_t> LowestAddress(std::uint32_t ifIndex);

private:
    void Take(const TMibIPAddrArray& table);

    InterfaceSource* m_source = nullptr;
    bool m_read = false;
    bool m_available = false;
    std::unordered_map<std::uint32_t, std::uint32_t> m_lowestAddr; // ifIndex -> dwAddr
};

class TTraffic {
public:
    // Creates the record of the interface in row, looks up its address text in addresses,
    // and then tells onNewAdapter (when assigned) about the finished record.
    TTraffic(const MIB_IFROW& row, const TTrafficNotify& onNewAdapter, AddressSnapshot& addresses);

    // Feeds one poll's readings. counterBits says how wide the source's counters are: a
    // 32-bit reading below the last one wrapped and counts modulo 2^32; a 64-bit one started
    // again (a driver reset, or another interface on the index), so that sample counts
    // nothing and the reading becomes the new baseline. A frozen record only ages on screen;
    // underneath it keeps following the readings, so that the first sample after UnFreeze
    // holds exactly what passed during the freeze, however long it was.
    void UpdateCounters(std::uint64_t inOctets, std::uint64_t outOctets, std::uint64_t speed,
                        unsigned counterBits = 64);

    // A poll could not read the table: the record ages by one poll like any other, and the
    // next sample counts what passed meanwhile.
    void MissSample();

    // Takes the description and hardware address the interface has now, and its lowest IPv4
    // address (nothing: none) from addresses when they could be read; a failed read of the
    // address table leaves the address text as it was. Returns whether any text changed.
    bool UpdateIdentity(const MIB_IFROW& row, AddressSnapshot& addresses);

    // Restarts the statistics and the history from now; the last readings are kept.
    void ClearCounters();
    void Freeze();
    void UnFreeze();
    // The interface is gone: it stops counting for good.
    void MarkDisconnected();

    std::string IPAddress;
    std::string MACAddress;
    std::uint64_t OctInSec = 0;
    std::uint64_t TotalIn = 0;
    std::uint64_t PeakInSec = 0;
    std::uint32_t IfIndex = 0;
    std::uint32_t InSamples = 0;
    std::uint32_t ActiveFor = 0;
    std::uint64_t LastInOctets = 0;
    std::string AdapterDescription;
    std::uint64_t TotalOut = 0;
    std::uint64_t PeakOutSec = 0;
    std::uint64_t OctOutSec = 0;
    std::uint64_t LastOutOctets = 0;
    std::uint32_t OutSamples = 0;
    std::uint64_t AvgInSec = 0;
    std::uint64_t AvgOutSec = 0;
    TDateTime StartedAt;
    bool Running = true;
    TTrafficNotify OnFreeze;
    TTrafficNotify OnUnFreeze;
    bool Connected = true;
    bool Seen = false;
    std::uint64_t Speed = 0; // bits per second
    TrafficHistory History;

private:
    // The address IPAddress was made from, to tell a change without formatting it again.
    std::optional<std::uint32_t> m_address;
    // The hardware address bytes and count MACAddress was made from, for the same reason.
    std::array<std::uint8_t, kMaxPhysAddrBytes> m_physAddr{};
    std::uint32_t m_physAddrLen = 0;
    // Width of the counters LastInOctets and LastOutOctets were read from.
    unsigned m_counterBits = 64;
    // Octets that passed while frozen, held for the first sample after UnFreeze.
    std::uint64_t m_frozenIn = 0;
    std::uint64_t m_frozenOut = 0;
};

// The user's separators for "#,##0.00": UTF-8 texts, either may be empty (no grouping).
struct TNumberFormat {
    std::string ThousandSeparator = ",";
    std::string DecimalSeparator = ".";
};

// "1.13 KB": octets in steps of 1024 (B, KB, MB, GB, TB).
std::string BytesToStr(std::uint64_t octets, const TNumberFormat& format);
// "10.00 Gbps": bits per second in steps of 1000 (bps, Kbps, Mbps, Gbps, Tbps).
std::string BitsPerSecToStr(std::uint64_t bitsPerSec, const TNumberFormat& format);
// "01:02:05": ActiveFor as hours, minutes, seconds; hours are not wrapped.
std::string GetActiveForText(const TTraffic& traffic);
// "Connected, Running" and its three siblings.
std::string GetStatusText(const TTraffic& traffic);

} // namespace quenmara
