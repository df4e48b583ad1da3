#include "net/linux/LinuxNetlinkSource.h"

#include <errno.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "net/linux/NetlinkParser.h"

namespace quenmara {

namespace {

using Clock = std::chrono::steady_clock;

// A dump is flagged as interrupted when the table changes while the kernel sends it. On a host
// where links come and go by the thousand most attempts are; fresh ones are started for this
// long after the read began, and past that the read fails rather than return a table that may
// be inconsistent. A time rather than a count: a statistics dump takes a millisecond and a
// full link dump tens of them, and a time keeps both within what one poll may take.
constexpr auto kRetryBudget = std::chrono::milliseconds(50);
// Each speed is an ioctl that waits for the kernel's interface lock, which a storm of link
// changes holds most of the time. A read asks for speeds for this long from its first
// question, and starts asking only if its dumps took less than the retry budget: one that
// has already waited that long for the lock leaves every speed to the next reads. Until a
// link's driver has answered, the link shows the speed it had, or 0 (unknown).
constexpr auto kSpeedBudget = std::chrono::milliseconds(10);
// Links that appear between draining the announcements and the statistics dump are asked for
// one by one; more of them than this at once is cheaper to read as one full dump.
constexpr std::size_t kMaxLinkLookups = 16;

} // namespace

LinuxNetlinkSource::LinuxNetlinkSource(InterfaceReadPath path) : m_path(path) {}

int LinuxNetlinkSource::ensureOpen() {
    if (!m_speeds.isOpen())
        m_speeds.open(); // without it every speed reads 0, which the table can live with
    return m_socket.isOpen() ? 0 : m_socket.open();
}

void LinuxNetlinkSource::startRead() {
    m_readStarted = Clock::now();
    m_speedsStarted.reset();
}

int LinuxNetlinkSource::dump(std::uint16_t type, std::span<const std::byte> familyHeader,
                             const DumpMessageHandler& onMessage,
                             const std::function<void()>& reset,
                             const std::function<bool()>& usableWhenInterrupted) {
    if (const int error = ensureOpen(); error < 0)
        return error;
    do {
        reset();
        bool interrupted = false;
        const int error = m_socket.dump(type, familyHeader, onMessage, interrupted);
        if (error < 0) {
            // Replies of the failed dump may still be queued; a fresh socket starts clean.
            m_socket = NetlinkSocket();
            return error;
        }
        if (!interrupted)
            return 0;
        ++m_activity.interruptedDumps;
        if (usableWhenInterrupted && usableWhenInterrupted())
            return 0;
    } while (Clock::now() - m_readStarted < kRetryBudget);
    return -EAGAIN;
}

bool LinuxNetlinkSource::ReadInterfaceTable(TMIBIfArray& table) {
    startRead();
    if (m_path == InterfaceReadPath::Cached && m_statsDumpsSupported)
        return readCached(table) == 0;
    return readFullLinkDump(table) == 0;
}

int LinuxNetlinkSource::fillCache(Consistency consistency, std::vector<std::uint32_t>& order) {
    const std::function<bool()> usable = [consistency] {
        return consistency == Consistency::NotNeeded;
    };
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;

    std::vector<LinkMessage> links;
    const int error = dump(
        RTM_GETLINK, AsBytes(request),
        [&links](std::uint16_t type, std::span<const std::byte> payload) {
            LinkMessage link;
            if (type == RTM_NEWLINK && ParseLinkMessage(payload, link))
                links.push_back(std::move(link));
        },
        [&links] { links.clear(); }, usable);
    ++m_activity.fullLinkDumps;
    if (error < 0)
        return error;

    // Link messages carry no speed: the driver is asked again for every one, since a full dump
    // also stands in for announcements that were lost. Until it has answered, a link that kept
    // its name keeps the speed it had.
    std::unordered_map<std::uint32_t, CachedLink> cache;
    cache.reserve(links.size());
    order.clear();
    order.reserve(links.size());
    for (LinkMessage& link : links) {
        CachedLink& cached = cache[link.row.dwIndex];
        cached.row = link.row;
        cached.name = std::move(link.name);
        if (const auto known = m_links.find(link.row.dwIndex);
            known != m_links.end() && known->second.name == cached.name)
            cached.row.dwSpeed = known->second.row.dwSpeed;
        order.push_back(link.row.dwIndex);
    }
    m_links.swap(cache);
    return 0;
}

int LinuxNetlinkSource::readFullLinkDump(TMIBIfArray& table) {
    // The rows come from this dump, so it must be consistent.
    std::vector<std::uint32_t> order;
    if (const int error = fillCache(Consistency::Required, order); error < 0)
        return error;
    TMIBIfArray rows;
    rows.reserve(order.size());
    for (const std::uint32_t index : order) {
        CachedLink& cached = m_links[index];
        rows.push_back(cached.row);
        rows.back().dwSpeed = speedOf(cached);
    }
    // Announcements queued while the dump ran are applied on top of it by the next read; each
    // describes a link whole, so applying one the dump already reflects changes nothing.
    m_cacheTrusted = m_announcements.isOpen();
    table.swap(rows);
    return 0;
}

int LinuxNetlinkSource::refillCache() {
    // Announcements are on before the dump starts, so every change made while it runs is
    // queued and applied right after it: the cache comes out right even from a dump that the
    // kernel flags as interrupted, and the table's rows come from the statistics dump, which
    // must be consistent. Under a storm of changes this is what lets the cache be filled at all.
    std::vector<std::uint32_t> order;
    if (const int error = fillCache(Consistency::NotNeeded, order); error < 0)
        return error;
    m_cacheTrusted = true;
    applyAnnouncements();
    // Announcements were lost while the dump ran: the next read starts over.
    return m_cacheTrusted ? 0 : -ENOBUFS;
}

int LinuxNetlinkSource::readCached(TMIBIfArray& table) {
    if (!m_announcements.isOpen()) {
        // Without announcements nothing read earlier can be trusted; read everything.
        if (m_announcements.open(RTMGRP_LINK) < 0)
            return readFullLinkDump(table);
        m_cacheTrusted = false;
    }
    applyAnnouncements();

    if_stats_msg request{};
    request.family = AF_UNSPEC;
    request.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);

    // The set of interfaces comes from the statistics: one that is gone is not in them, one
    // that is new is, whether or not the cache knows it yet.
    TMIBIfArray rows;
    std::vector<std::size_t> unknown;     // positions in rows of links the cache did not know
    std::vector<std::size_t> staleSpeeds; // positions in rows of links whose speed is stale
    bool doubtful = false;

    // Under a storm of link changes most statistics dumps are flagged as interrupted, and a
    // dump takes long enough (it waits for the kernel's interface lock between datagrams) that
    // trying again rarely helps. What the flag warns of is a table that is not one moment's:
    // an interface listed twice, or one that was there all along but skipped. Both can be
    // checked: every link the cache knew when the dump began is in it, unless announced as
    // gone since. Links that came or went during the dump may be in it or not, as they would
    // be in a dump a moment earlier or later.
    std::vector<std::uint32_t> knownBefore; // the cache's links when the dump began
    const std::function<bool()> wholeDespiteInterruption = [&] {
        std::vector<std::uint32_t> listed;
        listed.reserve(rows.size());
        for (const MIB_IFROW& row : rows)
            listed.push_back(row.dwIndex);
        std::sort(listed.begin(), listed.end());
        if (std::adjacent_find(listed.begin(), listed.end()) != listed.end())
            return false;
        applyAnnouncements();
        if (!m_cacheTrusted)
            return false;
        return std::all_of(knownBefore.begin(), knownBefore.end(), [&](std::uint32_t index) {
            return std::binary_search(listed.begin(), listed.end(), index) ||
                   !m_links.contains(index);
        });
    };

    bool refilled = false;
    for (;;) {
        if (!m_cacheTrusted) {
            if (refilled)
                return -EAGAIN; // a cache filled during this read is in doubt again
            if (const int error = refillCache(); error < 0)
                return error;
            refilled = true;
        }
        rows.reserve(m_links.size());
        knownBefore.clear();
        for (const auto& [index, link] : m_links)
            knownBefore.push_back(index);
        const int error = dump(
            RTM_GETSTATS, AsBytes(request),
            [&](std::uint16_t type, std::span<const std::byte> payload) {
                LinkCounters counters;
                if (type != RTM_NEWSTATS)
                    return;
                if (!ParseStatsMessage(payload, counters)) {
                    doubtful = true;
                    return;
                }
                const auto cached = m_links.find(counters.index);
                if (cached == m_links.end()) {
                    unknown.push_back(rows.size());
                    rows.emplace_back().dwIndex = counters.index;
                } else {
                    if (cached->second.speedStale)
                        staleSpeeds.push_back(rows.size());
                    rows.push_back(cached->second.row);
                }
                // The cached row may come from a link message of an old kernel with the 32-bit
                // block only; these counters are the 64-bit ones whatever it said.
                rows.back().dwInOctets = counters.inOctets;
                rows.back().dwOutOctets = counters.outOctets;
                rows.back().counterBits = 64;
            },
            [&] {
                rows.clear();
                unknown.clear();
                staleSpeeds.clear();
                doubtful = false;
            },
            wholeDespiteInterruption);
        ++m_activity.statsDumps;
        if (error == -EOPNOTSUPP || error == -EINVAL) {
            // A kernel older than statistics dumps (4.7) refuses the request; it has every
            // link's counters in the full dump instead, and no further read asks again.
            m_statsDumpsSupported = false;
            m_announcements = NetlinkSocket();
            return readFullLinkDump(table);
        }
        if (error < 0)
            return error;
        if (doubtful) {
            m_cacheTrusted = false;
            continue;
        }

        // Links new to the cache were mostly announced while the dump ran; the rest are asked
        // for one by one, or, when there are many, read again with the whole table.
        if (!unknown.empty())
            applyAnnouncements();
        if (!m_cacheTrusted)
            continue;
        const auto stillUnknown =
            std::count_if(unknown.begin(), unknown.end(), [&](std::size_t position) {
                return !m_links.contains(rows[position].dwIndex);
            });
        if (static_cast<std::size_t>(stillUnknown) <= kMaxLinkLookups)
            break;
        m_cacheTrusted = false;
    }

    for (const std::size_t position : unknown) {
        MIB_IFROW& row = rows[position];
        if (!m_links.contains(row.dwIndex)) {
            const int lookup = lookUpLink(row.dwIndex);
            if (lookup == -ENODEV) {
                row.dwIndex = 0; // gone since the dump: no interface has index 0
                continue;
            }
            if (lookup < 0)
                return lookup;
        }
        const MIB_IFROW counted = row;
        row = m_links.at(row.dwIndex).row;
        row.dwInOctets = counted.dwInOctets;
        row.dwOutOctets = counted.dwOutOctets;
        row.counterBits = counted.counterBits;
        staleSpeeds.push_back(position);
    }
    // Speeds last, once the dumps are done: each question waits for the kernel's interface
    // lock, and asked in between they would stretch a dump and get it interrupted. A link
    // announced as gone after the dump listed it keeps the speed it was listed with.
    for (const std::size_t position : staleSpeeds) {
        MIB_IFROW& row = rows[position];
        if (const auto cached = m_links.find(row.dwIndex); cached != m_links.end())
            row.dwSpeed = speedOf(cached->second);
    }
    if (!unknown.empty())
        std::erase_if(rows, [](const MIB_IFROW& row) { return row.dwIndex == 0; });
    table.swap(rows);
    return 0;
}

void LinuxNetlinkSource::applyAnnouncements() {
    bool readable = true;
    const int error = m_announcements.drain([&](std::span<const std::byte> datagram) {
        const bool framed = WalkNotificationDatagram(
            datagram, [&](std::uint16_t type, std::span<const std::byte> payload) {
                if (type != RTM_NEWLINK && type != RTM_DELLINK)
                    return;
                LinkMessage link;
                if (!ParseLinkMessage(payload, link)) {
                    readable = false;
                    return;
                }
                if (link.family != AF_UNSPEC)
                    return;
                if (type == RTM_DELLINK)
                    m_links.erase(link.row.dwIndex);
                else
                    cacheLink(std::move(link));
            });
        readable = readable && framed;
    });
    if (error < 0 || !readable)
        m_cacheTrusted = false;
    // Lost or oversized announcements leave the socket usable; any other failure does not.
    if (error < 0 && error != -ENOBUFS && error != -EMSGSIZE)
        m_announcements = NetlinkSocket();
}

int LinuxNetlinkSource::lookUpLink(std::uint32_t index) {
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    request.ifi_index = static_cast<int>(index);

    std::optional<LinkMessage> found;
    const int error =
        m_socket.request(RTM_GETLINK, AsBytes(request),
                         [&found](std::uint16_t type, std::span<const std::byte> payload) {
                             LinkMessage link;
                             if (type == RTM_NEWLINK && ParseLinkMessage(payload, link))
                                 found = std::move(link);
                         });
    ++m_activity.linkLookups;
    if (error < 0) {
        if (error != -ENODEV)
            m_socket = NetlinkSocket(); // as after a failed dump
        return error;
    }
    if (!found || found->row.dwIndex != index)
        return -EBADMSG;
    cacheLink(std::move(*found));
    return 0;
}

void LinuxNetlinkSource::cacheLink(LinkMessage&& link) {
    CachedLink& cached = m_links[link.row.dwIndex];
    // Until the driver has been asked again, the link keeps the speed it had.
    const std::uint64_t speed = cached.row.dwSpeed;
    cached.row = link.row;
    cached.row.dwSpeed = speed;
    cached.name = std::move(link.name);
    cached.speedStale = true;
}

std::uint64_t LinuxNetlinkSource::speedOf(CachedLink& link) {
    if (!link.speedStale)
        return link.row.dwSpeed;
    const auto now = Clock::now();
    if (!m_speedsStarted && now - m_readStarted < kRetryBudget)
        m_speedsStarted = now;
    if (m_speedsStarted && now - *m_speedsStarted < kSpeedBudget) {
        link.row.dwSpeed = m_speeds.readSpeed(link.name);
        link.speedStale = false;
        ++m_activity.speedQueries;
    }
    return link.row.dwSpeed;
}

int LinuxNetlinkSource::dumpAddresses(std::vector<AddressMessage>& addresses) {
    ifaddrmsg request{};
    request.ifa_family = AF_INET;
    // Consistent, unlike the link cache's dump: an address the dump skipped would never be
    // announced, so nothing would put it right.
    const int error = dump(
        RTM_GETADDR, AsBytes(request),
        [&addresses](std::uint16_t type, std::span<const std::byte> payload) {
            AddressMessage address;
            if (type == RTM_NEWADDR && ParseAddressMessage(payload, address))
                addresses.push_back(address);
        },
        [&addresses] { addresses.clear(); }, nullptr);
    ++m_activity.addressDumps;
    return error;
}

int LinuxNetlinkSource::refillAddresses() {
    std::vector<AddressMessage> addresses;
    if (const int error = dumpAddresses(addresses); error < 0)
        return error;
    m_addresses.clear();
    for (const AddressMessage& address : addresses)
        m_addresses[{address.row.dwIndex, address.row.dwAddr, address.row.dwMask,
                     address.prefixAddress}] = address.row;
    m_addressTableStale = true;
    // The announcements are on before the dump starts: those made while it ran are queued,
    // and applying one that the dump already shows changes nothing.
    m_addressesTrusted = true;
    applyAddressAnnouncements();
    return m_addressesTrusted ? 0 : -ENOBUFS;
}

void LinuxNetlinkSource::applyAddressAnnouncements() {
    bool readable = true;
    const int error = m_addressAnnouncements.drain([&](std::span<const std::byte> datagram) {
        const bool framed = WalkNotificationDatagram(
            datagram, [&](std::uint16_t type, std::span<const std::byte> payload) {
                if (type != RTM_NEWADDR && type != RTM_DELADDR)
                    return;
                AddressMessage address;
                if (!ParseAddressMessage(payload, address)) {
                    readable = false;
                    return;
                }
                const AddressKey key{address.row.dwIndex, address.row.dwAddr, address.row.dwMask,
                                     address.prefixAddress};
                if (type == RTM_DELADDR)
                    m_addresses.erase(key);
                else
                    m_addresses[key] = address.row;
                m_addressTableStale = true;
            });
        readable = readable && framed;
    });
    if (error < 0 || !readable)
        m_addressesTrusted = false;
    // Lost or oversized announcements leave the socket usable; any other failure does not.
    if (error < 0 && error != -ENOBUFS && error != -EMSGSIZE)
        m_addressAnnouncements = NetlinkSocket();
}

bool LinuxNetlinkSource::ReadAddressTable(TMibIPAddrArray& table) {
    startRead();
    if (!m_addressAnnouncements.isOpen()) {
        if (m_addressAnnouncements.open(RTMGRP_IPV4_IFADDR) < 0) {
            // Without announcements nothing can be kept: every read dumps the table.
            std::vector<AddressMessage> addresses;
            if (dumpAddresses(addresses) < 0)
                return false;
            TMibIPAddrArray rows;
            rows.reserve(addresses.size());
            for (const AddressMessage& address : addresses)
                rows.push_back(address.row);
            SortAddressTable(rows);
            table.swap(rows);
            return true;
        }
        m_addressesTrusted = false;
    }
    applyAddressAnnouncements();
    if (!m_addressesTrusted && refillAddresses() < 0)
        return false;
    if (m_addressTableStale) {
        m_addressTable.clear();
        m_addressTable.reserve(m_addresses.size());
        for (const auto& [key, row] : m_addresses)
            m_addressTable.push_back(row);
        SortAddressTable(m_addressTable);
        m_addressTableStale = false;
    }
    table = m_addressTable;
    return true;
}

std::unique_ptr<InterfaceSource> CreateSystemSource() {
    return std::make_unique<LinuxNetlinkSource>();
}

} // namespace quenmara
