// Feeds arbitrary bytes to the route netlink parser as one received datagram: both walks (a
// dump's replies, the kernel's announcements) frame it into messages, and every payload they
// hand on goes through each message parser (link, address, statistics), whatever type the
// message claims, so that each parser meets every shape of payload.

#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "net/linux/NetlinkParser.h"

namespace {

using quenmara::DumpState;
using quenmara::LinkMessage;
using quenmara::MIB_IPADDRROW;

// A finding is a crash: libFuzzer keeps the input that led to it.
void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The rows the program shows must hold what the row types promise, whatever came in.
void CheckLink(const LinkMessage& link, std::size_t payloadSize) {
    const auto& row = link.row;
    Require(row.dwPhysAddrLen <= row.bPhysAddr.size());
    Require(row.dwDescrLen >= 1 && row.dwDescrLen <= row.bDescr.size());
    Require(row.bDescr[row.dwDescrLen - 1] == '\0');
    // The counters say how wide they are, and only the 32-bit block gives 32-bit ones.
    Require(row.counterBits == 32 || row.counterBits == 64);
    Require(row.counterBits == 64 || (row.dwInOctets >> 32 == 0 && row.dwOutOctets >> 32 == 0));
    // Nothing grows beyond the bytes it was read from.
    Require(link.name.size() <= payloadSize);
    // The description starts with the name, and a cut to the row may only give up the bytes
    // of one split character: whatever else the bytes are, they are kept.
    const std::size_t shown = row.dwDescrLen - 1;
    const std::size_t kept = std::min(link.name.size(), row.bDescr.size() - 1);
    Require(shown + 3 >= kept);
    Require(std::memcmp(row.bDescr.data(), link.name.data(), std::min(shown, kept)) == 0);
}

// An address or mask in the layout of MIB_IPADDRROW::dwAddr as one number, first octet most
// significant.
std::uint32_t Dotted(std::uint32_t address) {
    return (address & 0xffu) << 24 | (address & 0xff00u) << 8 | (address >> 8 & 0xff00u) |
           address >> 24;
}

// A mask from a prefix length is leading ones then zeros in dotted order, whatever length the
// message claimed.
void CheckMask(std::uint32_t mask) {
    const std::uint32_t zeros = ~Dotted(mask);
    Require((zeros & (zeros + 1)) == 0);
}

// Address rows as the walk found them, for sorting once the datagram is done.
quenmara::TMibIPAddrArray g_addresses;

void ParseEveryWay(std::span<const std::byte> payload) {
    LinkMessage link;
    if (quenmara::ParseLinkMessage(payload, link))
        CheckLink(link, payload.size());

    MIB_IPADDRROW address;
    if (quenmara::ParseAddressMessage(payload, address)) {
        CheckMask(address.dwMask);
        g_addresses.push_back(address);
    }

    quenmara::LinkCounters counters;
    quenmara::ParseStatsMessage(payload, counters);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> datagram(reinterpret_cast<const std::byte*>(data), size);

    // Recorded dumps carry their own socket's port and sequence; taking them from the first
    // header lets those replies count as ours, while later messages may still be foreign.
    DumpState state;
    if (size >= sizeof(nlmsghdr)) {
        nlmsghdr first;
        std::memcpy(&first, data, sizeof first);
        state.portId = first.nlmsg_pid;
        state.sequence = first.nlmsg_seq;
    }

    const auto parse = [&](std::uint16_t, std::span<const std::byte> p) {
        // The payload must lie within the datagram...
        Require(p.empty() || (p.data() >= datagram.data() &&
                              p.data() + p.size() <= datagram.data() + datagram.size()));
        // ...and the parsers must stay within the payload. A copy in an allocation of exactly
        // its size lets AddressSanitizer see a read past the message's end, which inside the
        // datagram would go unnoticed.
        auto copy = std::make_unique<std::byte[]>(p.size());
        if (!p.empty())
            std::memcpy(copy.get(), p.data(), p.size());
        ParseEveryWay(std::span<const std::byte>(copy.get(), p.size()));
    };
    // The same bytes as a reply to our dump, and as the kernel's announcements, which are
    // walked without regard to port or sequence.
    quenmara::WalkDumpDatagram(datagram, state, parse);
    quenmara::WalkNotificationDatagram(datagram, parse);
    // The table is sorted in dotted order (first octet most significant), all rows kept.
    const std::size_t rows = g_addresses.size();
    quenmara::SortAddressTable(g_addresses);
    Require(g_addresses.size() == rows);
    for (std::size_t i = 1; i < rows; ++i)
        Require(Dotted(g_addresses[i - 1].dwAddr) <= Dotted(g_addresses[i].dwAddr));
    g_addresses.clear();

    Require(state.error <= 0);
    Require(state.done || state.error == 0);
    return 0;
}
