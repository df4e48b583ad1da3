#include "net/linux/LinuxNetlinkSource.h"

#include <errno.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <vector>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "net/linux/NetlinkParser.h"

namespace quenmara {

namespace {

// A dump is flagged as interrupted when the table changes while the kernel sends it. On a
// host where links come and go constantly a few fresh attempts usually get a clean one; past
// that the read fails rather than return a table that may be inconsistent.
constexpr int kMaxDumpAttempts = 5;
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

int LinuxNetlinkSource::dumpConsistently(std::uint16_t type,
                                         std::span<const std::byte> familyHeader,
                                         const DumpMessageHandler& onMessage,
                                         const std::function<void()>& reset) {
    if (const int error = ensureOpen(); error < 0)
        return error;
    for (int attempt = 0; attempt < kMaxDumpAttempts; ++attempt) {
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
    }
    return -EAGAIN;
}

bool LinuxNetlinkSource::ReadInterfaceTable(TMIBIfArray& table) {
    if (m_path == InterfaceReadPath::Cached && m_statsDumpsSupported)
        return readCached(table) == 0;
    return readFullLinkDump(table) == 0;
}

int LinuxNetlinkSource::readFullLinkDump(TMIBIfArray& table) {
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;

    std::vector<LinkMessage> links;
    const int error = dumpConsistently(
        RTM_GETLINK, AsBytes(request),
        [&links](std::uint16_t type, std::span<const std::byte> payload) {
            LinkMessage link;
            if (type == RTM_NEWLINK && ParseLinkMessage(payload, link))
                links.push_back(std::move(link));
        },
        [&links] { links.clear(); });
    ++m_activity.fullLinkDumps;
    if (error < 0)
        return error;

    // Link messages carry no speed: the driver is asked per interface. Every speed is asked
    // afresh, since a full dump also stands in for announcements that were lost.
    TMIBIfArray rows;
    rows.reserve(links.size());
    std::unordered_map<std::uint32_t, CachedLink> cache;
    cache.reserve(links.size());
    for (LinkMessage& link : links) {
        CachedLink& cached = cache[link.row.dwIndex];
        cached.row = link.row;
        cached.name = std::move(link.name);
        rows.push_back(cached.row);
        rows.back().dwSpeed = speedOf(cached);
    }
    m_links.swap(cache);
    // Announcements queued while the dump ran are applied on top of it by the next read; each
    // describes a link whole, so applying one the dump already reflects changes nothing.
    m_cacheTrusted = m_announcements.isOpen();
    table.swap(rows);
    return 0;
}

int LinuxNetlinkSource::readCached(TMIBIfArray& table) {
    if (!m_announcements.isOpen()) {
        // Without announcements nothing read earlier can be trusted; read everything.
        if (m_announcements.open(RTMGRP_LINK) < 0)
            return readFullLinkDump(table);
        m_cacheTrusted = false;
    }
    applyAnnouncements();
    if (!m_cacheTrusted)
        return readFullLinkDump(table);

    if_stats_msg request{};
    request.family = AF_UNSPEC;
    request.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);

    // The set of interfaces comes from the statistics: one that is gone is not in them, one
    // that is new is, whether or not the cache knows it yet.
    TMIBIfArray rows;
    rows.reserve(m_links.size());
    std::vector<std::size_t> unknown; // positions in rows of links the cache does not know
    bool doubtful = false;
    const int error = dumpConsistently(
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
                speedOf(cached->second);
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
            doubtful = false;
        });
    ++m_activity.statsDumps;
    if (error == -EOPNOTSUPP || error == -EINVAL) {
        // A kernel older than statistics dumps (4.7) refuses the request; it has every link's
        // counters in the full dump instead, and no further read asks again.
        m_statsDumpsSupported = false;
        m_announcements = NetlinkSocket();
        return readFullLinkDump(table);
    }
    if (error < 0)
        return error;
    if (doubtful || unknown.size() > kMaxLinkLookups) {
        m_cacheTrusted = false;
        return readFullLinkDump(table);
    }

    if (!unknown.empty()) {
        for (const std::size_t position : unknown) {
            MIB_IFROW& row = rows[position];
            const int lookup = lookUpLink(row.dwIndex);
            if (lookup == -ENODEV) {
                row.dwIndex = 0; // gone since the dump: no interface has index 0
                continue;
            }
            if (lookup < 0)
                return lookup;
            CachedLink& cached = m_links[row.dwIndex]; // just cached by the lookup
            speedOf(cached);
            const MIB_IFROW counted = row;
            row = cached.row;
            row.dwInOctets = counted.dwInOctets;
            row.dwOutOctets = counted.dwOutOctets;
            row.counterBits = counted.counterBits;
        }
        std::erase_if(rows, [](const MIB_IFROW& row) { return row.dwIndex == 0; });
    }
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
    const int error = m_socket.request(
        RTM_GETLINK, AsBytes(request),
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
    cached.row = link.row;
    cached.name = std::move(link.name);
    cached.speedStale = true;
}

std::uint64_t LinuxNetlinkSource::speedOf(CachedLink& link) {
    if (link.speedStale) {
        link.row.dwSpeed = m_speeds.readSpeed(link.name);
        link.speedStale = false;
        ++m_activity.speedQueries;
    }
    return link.row.dwSpeed;
}

bool LinuxNetlinkSource::ReadAddressTable(TMibIPAddrArray& table) {
    ifaddrmsg request{};
    request.ifa_family = AF_INET;

    TMibIPAddrArray rows;
    const int error = dumpConsistently(
        RTM_GETADDR, AsBytes(request),
        [&rows](std::uint16_t type, std::span<const std::byte> payload) {
            MIB_IPADDRROW row;
            if (type == RTM_NEWADDR && ParseAddressMessage(payload, row))
                rows.push_back(row);
        },
        [&rows] { rows.clear(); });
    if (error < 0)
        return false;
    SortAddressTable(rows);
    table.swap(rows);
    return true;
}

std::unique_ptr<InterfaceSource> CreateSystemSource() {
    return std::make_unique<LinuxNetlinkSource>();
}

} // namespace quenmara
