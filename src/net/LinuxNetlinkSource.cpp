#include "LinuxNetlinkSource.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <memory>
#include <vector>

#include "IPHelper.h"
#include "NetlinkParser.h"

namespace quenmara {

namespace {

// A dump is flagged as interrupted when the table changes while the kernel sends it. On a
// host where links come and go constantly a few fresh attempts usually get a clean one; past
// that the read fails rather than return a table that may be inconsistent.
constexpr int kMaxDumpAttempts = 5;

} // namespace

int LinuxNetlinkSource::ensureOpen() {
    if (!m_speeds.isOpen())
        m_speeds.open(); // without it every speed reads 0, which the table can live with
    return m_socket.isOpen() ? 0 : m_socket.open();
}

bool LinuxNetlinkSource::dumpConsistently(nlmsghdr& request, const DumpMessageHandler& onMessage,
                                          const std::function<void()>& reset) {
    if (ensureOpen() < 0)
        return false;
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(&request),
                                           request.nlmsg_len);
    for (int attempt = 0; attempt < kMaxDumpAttempts; ++attempt) {
        reset();
        request.nlmsg_seq = m_socket.nextSequence();
        bool interrupted = false;
        const int error = m_socket.dump(bytes, request.nlmsg_seq, onMessage, interrupted);
        if (error < 0) {
            // Replies of the failed dump may still be queued; a fresh socket starts clean.
            m_socket = NetlinkSocket();
            return false;
        }
        if (!interrupted)
            return true;
    }
    return false;
}

bool LinuxNetlinkSource::ReadInterfaceTable(TMIBIfArray& table) {
    struct {
        nlmsghdr header;
        ifinfomsg link;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.link.ifi_family = AF_UNSPEC;

    std::vector<LinkMessage> links;
    const bool read = dumpConsistently(
        request.header,
        [&links](std::uint16_t type, std::span<const std::byte> payload) {
            LinkMessage link;
            if (type == RTM_NEWLINK && ParseLinkMessage(payload, link))
                links.push_back(std::move(link));
        },
        [&links] { links.clear(); });
    if (!read)
        return false;

    // Link messages carry no speed: the driver is asked per interface.
    TMIBIfArray rows;
    rows.reserve(links.size());
    for (LinkMessage& link : links) {
        link.row.dwSpeed = m_speeds.readSpeed(link.name);
        rows.push_back(link.row);
    }
    table.swap(rows);
    return true;
}

bool LinuxNetlinkSource::ReadAddressTable(TMibIPAddrArray& table) {
    struct {
        nlmsghdr header;
        ifaddrmsg address;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.address.ifa_family = AF_INET;

    TMibIPAddrArray rows;
    const bool read = dumpConsistently(
        request.header,
        [&rows](std::uint16_t type, std::span<const std::byte> payload) {
            MIB_IPADDRROW row;
            if (type == RTM_NEWADDR && ParseAddressMessage(payload, row))
                rows.push_back(row);
        },
        [&rows] { rows.clear(); });
    if (!read)
        return false;
    SortAddressTable(rows);
    table.swap(rows);
    return true;
}

std::unique_ptr<InterfaceSource> CreateSystemSource() {
    return std::make_unique<LinuxNetlinkSource>();
}

} // namespace quenmara
