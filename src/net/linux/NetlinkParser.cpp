#include "net/linux/NetlinkParser.h"

#include <errno.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "net/IPHelper.h"

namespace quenmara {

namespace {

// The bytes come from a receive buffer or a test's array, with no alignment promised: every
// header is copied out rather than cast in place.
template <typename T> T load(std::span<const std::byte> bytes, std::size_t offset = 0) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

struct Attribute {
    std::uint16_t type;
    std::span<const std::byte> payload;
};

// Whether an attribute's header and all of its declared length lie within the remaining
// bytes. remaining is signed: stepping over the padding of a last attribute that lacks it
// takes it below zero, and that must read as "does not fit", not as a huge unsigned count.
bool AttributeFits(std::span<const std::byte> bytes, std::ptrdiff_t offset,
                   std::ptrdiff_t remaining) {
    if (remaining < static_cast<std::ptrdiff_t>(sizeof(nlattr)))
        return false;
    const auto header = load<nlattr>(bytes, static_cast<std::size_t>(offset));
    return header.nla_len >= sizeof(nlattr) && header.nla_len <= remaining;
}

// Calls onAttribute(const Attribute&) for each attribute in bytes, in order, while it returns
// true. Returns false when an attribute does not fit or onAttribute rejected one.
template <typename Visitor>
bool ForEachAttribute(std::span<const std::byte> bytes, Visitor&& onAttribute) {
    std::ptrdiff_t offset = 0;
    std::ptrdiff_t remaining = static_cast<std::ptrdiff_t>(bytes.size());
    while (remaining > 0) {
        if (!AttributeFits(bytes, offset, remaining))
            return false;
        const auto header = load<nlattr>(bytes, static_cast<std::size_t>(offset));
        const Attribute attribute{static_cast<std::uint16_t>(header.nla_type & NLA_TYPE_MASK),
                                  bytes.subspan(static_cast<std::size_t>(offset) + NLA_HDRLEN,
                                                header.nla_len - NLA_HDRLEN)};
        if (!onAttribute(attribute))
            return false;
        const auto step = static_cast<std::ptrdiff_t>(NLA_ALIGN(header.nla_len));
        offset += step;
        remaining -= step;
    }
    return true;
}

// The bytes of a string attribute up to its terminating zero, never beyond its payload.
std::string_view TextOf(std::span<const std::byte> payload) {
    const auto* text = reinterpret_cast<const char*>(payload.data());
    return std::string_view(text, ::strnlen(text, payload.size()));
}

void SetDescription(MIB_IFROW& row, std::string_view name, std::string_view alias) {
    std::string text(name);
    if (!alias.empty()) {
        text += " (";
        text += alias;
        text += ')';
    }
    std::size_t length = std::min(text.size(), row.bDescr.size() - 1);
    // Cut on a character boundary: half a UTF-8 sequence would show as a replacement glyph.
    // Step back only over a sequence the cut splits (a lead byte at most three bytes back
    // whose sequence reaches past the cut): bytes that are no UTF-8 at all, such as a Latin-1
    // alias, are kept and shown as replacement characters rather than dropped.
    if (length < text.size()) {
        const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        std::size_t lead = length;
        while (lead > 0 && length - lead < 3 && (byte(lead) & 0xc0) == 0x80)
            --lead;
        const unsigned char first = byte(lead);
        const std::size_t sequence = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
        if (lead < length && first < 0xf8 && lead + sequence > length)
            length = lead;
    }
    row.bDescr.fill('\0');
    std::copy_n(text.begin(), length, row.bDescr.begin());
    row.dwDescrLen = static_cast<std::uint32_t>(length + 1); // counts the terminating zero
}

// Statistics blocks are copied as far as both the attribute and our structure reach:
// an older kernel sends a shorter block, a newer one a longer block, and both must work.
template <typename Stats> Stats StatsOf(std::span<const std::byte> payload) {
    Stats stats{};
    std::memcpy(&stats, payload.data(), std::min(payload.size(), sizeof stats));
    return stats;
}

// Four address bytes in wire order, first octet into the lowest 8 bits whatever the host's
// byte order.
std::uint32_t AddressFromBytes(std::span<const std::byte> bytes) {
    std::uint32_t address = 0;
    for (std::size_t octet = 0; octet < 4; ++octet)
        address |= std::to_integer<std::uint32_t>(bytes[octet]) << (8 * octet);
    return address;
}

// -EBADMSG for an error message too short to say what went wrong. An error code of 0 is an
// acknowledgement, which a dump request never asks for.
int ErrorOf(std::span<const std::byte> payload) {
    if (payload.size() < sizeof(nlmsgerr))
        return -EBADMSG;
    const int error = load<nlmsgerr>(payload).error;
    return error < 0 ? error : -EPROTO;
}

} // namespace

void WalkDumpDatagram(std::span<const std::byte> datagram, DumpState& state,
                      const DumpMessageHandler& onMessage) {
    std::ptrdiff_t offset = 0;
    while (!state.done) {
        const std::ptrdiff_t remaining = static_cast<std::ptrdiff_t>(datagram.size()) - offset;
        // The last message may lack its padding, which takes remaining below zero.
        if (remaining <= 0)
            return;
        // A message that cannot be framed hides itself and whatever follows it: reading on
        // from the next datagram would make a short table look whole, so the dump fails.
        if (remaining < static_cast<std::ptrdiff_t>(sizeof(nlmsghdr))) {
            state.done = true;
            state.error = -EBADMSG;
            return;
        }
        const auto header = load<nlmsghdr>(datagram, static_cast<std::size_t>(offset));
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > remaining) {
            state.done = true;
            state.error = -EBADMSG;
            return;
        }
        const auto payload = datagram.subspan(static_cast<std::size_t>(offset) + NLMSG_HDRLEN,
                                              header.nlmsg_len - NLMSG_HDRLEN);
        offset += static_cast<std::ptrdiff_t>(NLMSG_ALIGN(header.nlmsg_len));

        if (header.nlmsg_pid != state.portId || header.nlmsg_seq != state.sequence)
            continue;
        if (header.nlmsg_flags & NLM_F_DUMP_INTR)
            state.interrupted = true;

        switch (header.nlmsg_type) {
        case NLMSG_NOOP:
            break;
        case NLMSG_DONE:
            // The kernel puts the dump's final status after the header; a failed dump ends
            // with its negative errno there.
            state.done = true;
            if (payload.size() >= sizeof(int))
                state.error = std::min(load<int>(payload), 0);
            break;
        case NLMSG_ERROR:
            state.done = true;
            state.error = ErrorOf(payload);
            break;
        case NLMSG_OVERRUN:
            state.done = true;
            state.error = -ENOBUFS;
            break;
        default:
            onMessage(header.nlmsg_type, payload);
            break;
        }
    }
}

bool WalkNotificationDatagram(std::span<const std::byte> datagram,
                              const DumpMessageHandler& onMessage) {
    std::ptrdiff_t offset = 0;
    for (;;) {
        const std::ptrdiff_t remaining = static_cast<std::ptrdiff_t>(datagram.size()) - offset;
        if (remaining <= 0)
            return true;
        if (remaining < static_cast<std::ptrdiff_t>(sizeof(nlmsghdr)))
            return false;
        const auto header = load<nlmsghdr>(datagram, static_cast<std::size_t>(offset));
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > remaining)
            return false;
        const auto payload = datagram.subspan(static_cast<std::size_t>(offset) + NLMSG_HDRLEN,
                                              header.nlmsg_len - NLMSG_HDRLEN);
        offset += static_cast<std::ptrdiff_t>(NLMSG_ALIGN(header.nlmsg_len));
        if (header.nlmsg_type >= NLMSG_MIN_TYPE)
            onMessage(header.nlmsg_type, payload);
    }
}

bool ParseLinkMessage(std::span<const std::byte> payload, LinkMessage& link) {
    if (payload.size() < NLMSG_ALIGN(sizeof(ifinfomsg)))
        return false;
    const auto info = load<ifinfomsg>(payload);

    LinkMessage parsed;
    parsed.row.dwIndex = static_cast<std::uint32_t>(info.ifi_index);
    parsed.family = info.ifi_family;
    std::string_view alias;
    std::optional<std::span<const std::byte>> stats64;
    std::optional<std::span<const std::byte>> stats32;
    const bool wellFormed = ForEachAttribute(
        payload.subspan(NLMSG_ALIGN(sizeof(ifinfomsg))), [&](const Attribute& attribute) {
            switch (attribute.type) {
            case IFLA_IFNAME:
                parsed.name = TextOf(attribute.payload);
                break;
            case IFLA_IFALIAS:
                alias = TextOf(attribute.payload);
                break;
            case IFLA_ADDRESS: {
                const auto length = std::min(attribute.payload.size(), parsed.row.bPhysAddr.size());
                std::memcpy(parsed.row.bPhysAddr.data(), attribute.payload.data(), length);
                parsed.row.dwPhysAddrLen = static_cast<std::uint32_t>(length);
                break;
            }
            case IFLA_STATS64:
                stats64 = attribute.payload;
                break;
            case IFLA_STATS:
                stats32 = attribute.payload;
                break;
            default: // attributes we do not use, including ones newer than this code
                break;
            }
            return true;
        });
    if (!wellFormed)
        return false;

    // The 64-bit block is what every kernel since 2.6.35 sends beside the 32-bit one; only
    // without it are the counters the 32-bit ones, which wrap.
    if (stats64) {
        const auto stats = StatsOf<rtnl_link_stats64>(*stats64);
        parsed.row.dwInOctets = stats.rx_bytes;
        parsed.row.dwOutOctets = stats.tx_bytes;
        parsed.row.counterBits = 64;
    } else if (stats32) {
        const auto stats = StatsOf<rtnl_link_stats>(*stats32);
        parsed.row.dwInOctets = stats.rx_bytes;
        parsed.row.dwOutOctets = stats.tx_bytes;
        parsed.row.counterBits = 32;
    }
    SetDescription(parsed.row, parsed.name, alias);
    link = std::move(parsed);
    return true;
}

bool ParseStatsMessage(std::span<const std::byte> payload, LinkCounters& counters) {
    if (payload.size() < NLMSG_ALIGN(sizeof(if_stats_msg)))
        return false;
    const auto info = load<if_stats_msg>(payload);

    std::optional<std::span<const std::byte>> stats64;
    const bool wellFormed = ForEachAttribute(payload.subspan(NLMSG_ALIGN(sizeof(if_stats_msg))),
                                             [&](const Attribute& attribute) {
                                                 if (attribute.type == IFLA_STATS_LINK_64)
                                                     stats64 = attribute.payload;
                                                 return true;
                                             });
    // Unlike a link message's statistics, which older kernels may send in shorter blocks, the
    // block asked for here reaches past both octet counters on every kernel that has it.
    constexpr std::size_t kOctetsEnd = offsetof(rtnl_link_stats64, tx_bytes) + sizeof(__u64);
    if (!wellFormed || !stats64 || stats64->size() < kOctetsEnd)
        return false;

    counters.index = info.ifindex;
    counters.inOctets = load<__u64>(*stats64, offsetof(rtnl_link_stats64, rx_bytes));
    counters.outOctets = load<__u64>(*stats64, offsetof(rtnl_link_stats64, tx_bytes));
    return true;
}

bool ParseAddressMessage(std::span<const std::byte> payload, MIB_IPADDRROW& row) {
    AddressMessage address;
    if (!ParseAddressMessage(payload, address))
        return false;
    row = address.row;
    return true;
}

bool ParseAddressMessage(std::span<const std::byte> payload, AddressMessage& message) {
    if (payload.size() < NLMSG_ALIGN(sizeof(ifaddrmsg)))
        return false;
    const auto info = load<ifaddrmsg>(payload);
    if (info.ifa_family != AF_INET)
        return false;

    std::optional<std::uint32_t> local;
    std::optional<std::uint32_t> address;
    const bool wellFormed = ForEachAttribute(
        payload.subspan(NLMSG_ALIGN(sizeof(ifaddrmsg))), [&](const Attribute& attribute) {
            if (attribute.type != IFA_LOCAL && attribute.type != IFA_ADDRESS)
                return true;
            if (attribute.payload.size() < 4)
                return false;
            (attribute.type == IFA_LOCAL ? local : address) = AddressFromBytes(attribute.payload);
            return true;
        });
    if (!wellFormed || !(local || address))
        return false;

    AddressMessage parsed;
    // On a point-to-point link IFA_ADDRESS is the peer's; IFA_LOCAL is always our own.
    parsed.row.dwAddr = local ? *local : *address;
    parsed.row.dwIndex = info.ifa_index;
    parsed.row.dwMask = MaskFromPrefixLength(info.ifa_prefixlen);
    parsed.prefixAddress = address ? *address : *local;
    message = parsed;
    return true;
}

std::uint32_t MaskFromPrefixLength(unsigned prefixLength) {
    const int length = static_cast<int>(std::min(prefixLength, 32u));
    std::uint32_t mask = 0;
    for (int octet = 0; octet < 4; ++octet) {
        const int bits = std::clamp(length - 8 * octet, 0, 8);
        const std::uint32_t byte = (0xff00u >> bits) & 0xffu;
        mask |= byte << (8 * octet);
    }
    return mask;
}

void SortAddressTable(TMibIPAddrArray& table) {
    std::stable_sort(table.begin(), table.end(),
                     [](const MIB_IPADDRROW& left, const MIB_IPADDRROW& right) {
                         return DottedOrderKey(left.dwAddr) < DottedOrderKey(right.dwAddr);
                     });
}

} // namespace quenmara
