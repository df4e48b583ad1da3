#pragma once

// The interface and address tables of a Linux host, read over route netlink.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/InterfaceSource.h"
#include "net/linux/LinkSpeedReader.h"
#include "net/linux/NetlinkSocket.h"

namespace quenmara {

// How a source reads the interface table.
enum class InterfaceReadPath {
    // Counters from one statistics dump per read; names, aliases, hardware addresses and
    // speeds kept per interface and brought up to date by the kernel's link announcements.
    // Falls back to FullLinkDump on a kernel without statistics dumps. The kernel announces a
    // new alias only on a link that is up: on a link that is down it shows with the link's
    // next announcement (brought up, renamed, readdressed), not before.
    Cached,
    // One dump of every link's full description per read, and every speed asked of its driver
    // again (as many as the read's speed budget allows; the others keep their last answer).
    FullLinkDump,
};

// Reads each table with netlink dumps. Its sockets open on the first read, in the network
// namespace of the calling thread, and stay open for the next reads; after a failed read they
// are opened afresh so that nothing left over from it is mistaken for a reply. A read keeps to
// a time budget however fast the kernel's tables change: interrupted dumps are tried again only
// for so long, and drivers are asked for speeds only briefly, the rest left to the next reads.
class LinuxNetlinkSource : public InterfaceSource {
public:
    explicit LinuxNetlinkSource(InterfaceReadPath path = InterfaceReadPath::Cached);

    bool ReadInterfaceTable(TMIBIfArray& table) override;
    // The table is kept between reads and brought up to date from the kernel's IPv4 address
    // announcements, so a read when nothing changed asks the kernel for nothing but what is
    // queued; it is dumped afresh on the first read and whenever announcements were lost.
    bool ReadAddressTable(TMibIPAddrArray& table) override;

    // What the reads have asked of the kernel so far, to tell a cheap read from a costly one.
    struct Activity {
        std::uint64_t fullLinkDumps = 0;    // dumps of every link's full description
        std::uint64_t statsDumps = 0;       // statistics dumps, one per cached read
        std::uint64_t linkLookups = 0;      // single links asked for by index
        std::uint64_t speedQueries = 0;     // speeds asked of a driver, one interface each
        std::uint64_t interruptedDumps = 0; // dumps done again because the table changed
        std::uint64_t addressDumps = 0;     // dumps of every IPv4 address
    };
    const Activity& activity() const { return m_activity; }

private:
    // What is kept of one interface between cached reads.
    struct CachedLink {
        MIB_IFROW row;          // everything but the counters, which each read fills in
        std::string name;       // for asking the driver about the link
        bool speedStale = true; // the link is new or the kernel announced a change to it
    };

    // Whether a dump's rows must all come from one moment of the kernel's table.
    enum class Consistency { Required, NotNeeded };

    // Returns 0 or a negative errno.
    int ensureOpen();
    // Marks the start of a read, which the time budgets below count from.
    void startRead();
    // Dumps the given message type with familyHeader as the request's body and hands the
    // replies to onMessage. When the kernel flags an attempt as interrupted (the table changed
    // while it was sent), asks usableWhenInterrupted (if given) whether what that attempt
    // collected can be used all the same, and otherwise starts the dump again, for as long as
    // the read's retry budget lasts. reset() is called before every attempt to drop what an
    // earlier attempt collected. Returns 0 when one attempt ran whole and was consistent or
    // usable, else a negative errno (the kernel's refusal, a socket error, or -EAGAIN when
    // every attempt was interrupted).
    int dump(std::uint16_t type, std::span<const std::byte> familyHeader,
             const DumpMessageHandler& onMessage, const std::function<void()>& reset,
             const std::function<bool()>& usableWhenInterrupted);

    // Replaces the cache with one full link dump; order receives the interface indexes in the
    // dump's order. Every speed is to be asked again. Returns 0 or a negative errno; the cache
    // is untouched on failure.
    int fillCache(Consistency consistency, std::vector<std::uint32_t>& order);
    // Reads the table from one full link dump, asks the drivers for their speeds, and keeps
    // what it read as the cache. Returns 0 or a negative errno; table is untouched on failure.
    int readFullLinkDump(TMIBIfArray& table);
    // Fills the cache from a full link dump, consistent or not, and applies the announcements
    // made while it ran. Returns 0, or a negative errno when the dump failed or announcements
    // were lost meanwhile.
    int refillCache();
    // Reads the counters from one statistics dump and everything else from the cache, after
    // bringing the cache up to date (refilling it when it is in doubt). Returns 0 or a
    // negative errno; table is untouched on failure.
    int readCached(TMIBIfArray& table);
    // Applies the queued link announcements to the cache; marks it in doubt when some were
    // lost or could not be read.
    void applyAnnouncements();
    // Asks the kernel for the link with the given index and caches it. Returns 0, -ENODEV when
    // the link is gone, or another negative errno.
    int lookUpLink(std::uint32_t index);
    // Caches what a link message says of an interface, and marks its speed to be asked
    // again: a driver that renegotiates its speed bounces the link, which is announced.
    void cacheLink(LinkMessage&& link);
    // The cached speed of link, asked of its driver first when it is stale and the read's
    // speed budget lasts; a stale speed not asked now stays stale for the next read.
    std::uint64_t speedOf(CachedLink& link);

    // One of the kernel's IPv4 addresses: the same local address may sit on an interface
    // twice, with other masks or peers.
    struct AddressKey {
        std::uint32_t index = 0;
        std::uint32_t address = 0;
        std::uint32_t mask = 0;
        std::uint32_t prefixAddress = 0;
        auto operator<=>(const AddressKey&) const = default;
    };

    // Dumps every IPv4 address into rows (unsorted). Returns 0 or a negative errno.
    int dumpAddresses(std::vector<AddressMessage>& addresses);
    // Fills the address cache from one dump and applies the announcements made while it ran.
    // Returns 0, or a negative errno when the dump failed or announcements were lost meanwhile.
    int refillAddresses();
    // Applies the queued address announcements to the address cache; marks it in doubt when
    // some were lost or could not be read.
    void applyAddressAnnouncements();

    InterfaceReadPath m_path;
    bool m_statsDumpsSupported = true;
    NetlinkSocket m_socket;        // our requests and their replies
    NetlinkSocket m_announcements; // the kernel's link announcements, read without waiting
    LinkSpeedReader m_speeds;
    std::unordered_map<std::uint32_t, CachedLink> m_links; // by interface index
    bool m_cacheTrusted = false; // the cache matches the kernel up to the queued announcements
    std::chrono::steady_clock::time_point m_readStarted; // of the read under way
    // When the read under way first asked a driver for a speed, if it has.
    std::optional<std::chrono::steady_clock::time_point> m_speedsStarted;

    NetlinkSocket m_addressAnnouncements; // the kernel's IPv4 address announcements
    std::map<AddressKey, MIB_IPADDRROW> m_addresses;
    bool m_addressesTrusted = false; // m_addresses matches the kernel up to the queued ones
    TMibIPAddrArray m_addressTable;  // m_addresses sorted, made again after every change
    bool m_addressTableStale = true;
    Activity m_activity;
};

} // namespace quenmara
