#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "net/IPHelper.h"
#include "net/linux/LinkSpeedReader.h"
#include "net/linux/NetlinkParser.h"

namespace quenmara {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::uint32_t kPort = 4242;
constexpr std::uint32_t kSequence = 77;

void Append(Bytes& out, const void* data, std::size_t size) {
    // resize + memcpy rather than insert: GCC 12 misreads the optimised insert of a small
    // range as an overflow (-Wstringop-overflow).
    const std::size_t at = out.size();
    out.resize(at + size);
    if (size > 0)
        std::memcpy(out.data() + at, data, size);
}

void PadToAlignment(Bytes& out) {
    out.resize(NLMSG_ALIGN(out.size()));
}

// A message payload as the kernel lays it out: a family header, then attributes, each
// padded to four bytes.
class Payload {
public:
    template <typename Header> explicit Payload(const Header& header) {
        Append(m_bytes, &header, sizeof header);
        PadToAlignment(m_bytes);
    }

    Payload& attribute(std::uint16_t type, const void* data, std::size_t size) {
        const nlattr header{static_cast<std::uint16_t>(NLA_HDRLEN + size), type};
        Append(m_bytes, &header, sizeof header);
        Append(m_bytes, data, size);
        PadToAlignment(m_bytes);
        return *this;
    }
    Payload& text(std::uint16_t type, std::string_view value) {
        std::string withZero(value);
        return attribute(type, withZero.c_str(), withZero.size() + 1);
    }
    template <typename T> Payload& value(std::uint16_t type, const T& data) {
        return attribute(type, &data, sizeof data);
    }

    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

Payload LinkPayload(int index) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = index;
    return Payload(info);
}

Payload AddressPayload(std::uint8_t family, std::uint32_t index, std::uint8_t prefixLength) {
    ifaddrmsg info{};
    info.ifa_family = family;
    info.ifa_index = index;
    info.ifa_prefixlen = prefixLength;
    return Payload(info);
}

// Appends one whole netlink message to a datagram.
void AppendMessage(Bytes& datagram, std::uint16_t type, const Bytes& payload,
                   std::uint16_t flags = NLM_F_MULTI, std::uint32_t sequence = kSequence,
                   std::uint32_t port = kPort) {
    const nlmsghdr header{static_cast<std::uint32_t>(NLMSG_HDRLEN + payload.size()), type, flags,
                          sequence, port};
    Append(datagram, &header, sizeof header);
    Append(datagram, payload.data(), payload.size());
    PadToAlignment(datagram);
}

Bytes IntPayload(int value) {
    Bytes bytes;
    Append(bytes, &value, sizeof value);
    return bytes;
}

// Parsers get an exactly sized heap copy, so that a read past the end shows under ASan or
// valgrind instead of landing in the test's own spare bytes.
bool ParseLink(const Bytes& payload, LinkMessage& link) {
    const Bytes exact(payload);
    return ParseLinkMessage(exact, link);
}

std::string Description(const MIB_IFROW& row) {
    return std::string(row.bDescr.data(), row.dwDescrLen - 1);
}

TEST(ParseLinkMessage, ReadsIndexNameAndAddress) {
    const unsigned char mac[] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    const std::uint32_t unknownValue = 1234;
    const Payload payload = LinkPayload(7)
                                .value(0x7ff0, unknownValue) // a type newer than this code
                                .text(IFLA_IFNAME, "eth0")
                                .attribute(IFLA_ADDRESS, mac, sizeof mac);
    LinkMessage link;
    ASSERT_TRUE(ParseLink(payload.bytes(), link));
    EXPECT_EQ(link.row.dwIndex, 7u);
    EXPECT_EQ(link.name, "eth0");
    EXPECT_EQ(Description(link.row), "eth0");
    EXPECT_EQ(link.row.dwDescrLen, 5u);
    EXPECT_EQ(link.row.bDescr[4], '\0');
    EXPECT_EQ(FormatMacAddress(link.row.bPhysAddr, static_cast<int>(link.row.dwPhysAddrLen)),
              "02-00-5E-10-20-30");
    EXPECT_EQ(link.row.dwSpeed, 0u);
}

// Which statistics a link message carries decides the counters and their width.
struct LinkCountersCase {
    const char* name;
    Bytes payload;
    std::uint64_t inOctets;
    std::uint64_t outOctets;
    std::uint8_t counterBits;
};

void PrintTo(const LinkCountersCase& c, std::ostream* os) {
    *os << c.name;
}

rtnl_link_stats64 Stats64(std::uint64_t rx, std::uint64_t tx) {
    rtnl_link_stats64 stats{};
    stats.rx_bytes = rx;
    stats.tx_bytes = tx;
    stats.rx_packets = 0xdead; // neighbours of the octet counters must not leak into them
    stats.tx_packets = 0xbeef;
    return stats;
}

rtnl_link_stats Stats32(std::uint32_t rx, std::uint32_t tx) {
    rtnl_link_stats stats{};
    stats.rx_bytes = rx;
    stats.tx_bytes = tx;
    return stats;
}

std::vector<LinkCountersCase> LinkCountersCases() {
    // An older kernel's 64-bit block may end early: rx_packets, tx_packets, rx_bytes only.
    const std::uint64_t firstThree[] = {10, 20, 0x0000'0002'0000'0001ULL};
    return {
        {"Stats64AboveTwoTo32",
         LinkPayload(1).value(IFLA_STATS64, Stats64(0x0000'0001'2345'6789ULL, 5ULL << 32)).bytes(),
         0x0000'0001'2345'6789ULL, 5ULL << 32, 64},
        {"Stats64AtTheTop",
         LinkPayload(1).value(IFLA_STATS64, Stats64(~0ULL, 0xffff'ffff'0000'0010ULL)).bytes(),
         ~0ULL, 0xffff'ffff'0000'0010ULL, 64},
        // The kernel sends both blocks; the 64-bit one wins wherever it sits.
        {"Stats64BeforeStats32",
         LinkPayload(1)
             .value(IFLA_STATS64, Stats64(6ULL << 32, 7ULL << 32))
             .value(IFLA_STATS, Stats32(1111, 2222))
             .bytes(),
         6ULL << 32, 7ULL << 32, 64},
        {"Stats32BeforeStats64",
         LinkPayload(1)
             .value(IFLA_STATS, Stats32(1111, 2222))
             .value(IFLA_STATS64, Stats64(6ULL << 32, 7ULL << 32))
             .bytes(),
         6ULL << 32, 7ULL << 32, 64},
        // Only the 32-bit block: counters that wrap at 2^32, and the row says so.
        {"Stats32Only", LinkPayload(1).value(IFLA_STATS, Stats32(0xffff'fff0u, 2222)).bytes(),
         0xffff'fff0u, 2222, 32},
        {"ShortStats64Block",
         LinkPayload(1).attribute(IFLA_STATS64, firstThree, sizeof firstThree).bytes(),
         0x0000'0002'0000'0001ULL, 0, 64},
        {"NoStatistics", LinkPayload(1).text(IFLA_IFNAME, "tun0").bytes(), 0, 0, 64},
    };
}

class LinkMessageCounters : public testing::TestWithParam<LinkCountersCase> {};

TEST_P(LinkMessageCounters, AreTakenWholeWithTheirWidth) {
    const LinkCountersCase& c = GetParam();
    LinkMessage link;
    link.row.counterBits = 0; // neither width: the parser must set one
    ASSERT_TRUE(ParseLink(c.payload, link));
    EXPECT_EQ(link.row.dwInOctets, c.inOctets);
    EXPECT_EQ(link.row.dwOutOctets, c.outOctets);
    EXPECT_EQ(link.row.counterBits, c.counterBits);
}

INSTANTIATE_TEST_SUITE_P(ParseLinkMessage, LinkMessageCounters,
                         testing::ValuesIn(LinkCountersCases()),
                         [](const testing::TestParamInfo<LinkCountersCase>& info) {
                             return info.param.name;
                         });

TEST(ParseLinkMessage, AddsAliasInParentheses) {
    LinkMessage link;
    ASSERT_TRUE(ParseLink(
        LinkPayload(3).text(IFLA_IFNAME, "wlan0").text(IFLA_IFALIAS, "office uplink").bytes(),
        link));
    EXPECT_EQ(Description(link.row), "wlan0 (office uplink)");
    EXPECT_EQ(link.name, "wlan0");

    // An empty alias is the kernel's way of saying none is set.
    ASSERT_TRUE(
        ParseLink(LinkPayload(3).text(IFLA_IFNAME, "wlan0").text(IFLA_IFALIAS, "").bytes(), link));
    EXPECT_EQ(Description(link.row), "wlan0");
}

TEST(ParseLinkMessage, CutsLongDescriptionToRowWithTerminatingZero) {
    LinkMessage link;
    const std::string asciiAlias(300, 'a');
    ASSERT_TRUE(ParseLink(
        LinkPayload(2).text(IFLA_IFNAME, "eth0").text(IFLA_IFALIAS, asciiAlias).bytes(), link));
    EXPECT_EQ(link.row.dwDescrLen, kMaxDescrBytes);
    EXPECT_EQ(link.row.bDescr[kMaxDescrBytes - 1], '\0');
    EXPECT_EQ(Description(link.row), "eth0 (" + std::string(kMaxDescrBytes - 1 - 6, 'a'));

    // "eth0 (" is 6 bytes and each "é" is 2, so byte 255 would split a character: the cut
    // moves back to the character before it.
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xc3\xa9";
    ASSERT_TRUE(ParseLink(
        LinkPayload(2).text(IFLA_IFNAME, "eth0").text(IFLA_IFALIAS, accented).bytes(), link));
    EXPECT_EQ(link.row.dwDescrLen, 255u);
    EXPECT_EQ(Description(link.row), "eth0 (" + accented.substr(0, 248));
}

TEST(ParseLinkMessage, KeepsAtMostEightAddressBytes) {
    unsigned char infiniband[20];
    for (unsigned i = 0; i < sizeof infiniband; ++i)
        infiniband[i] = static_cast<unsigned char>(0xa0 + i);
    LinkMessage link;
    ASSERT_TRUE(ParseLink(
        LinkPayload(4).attribute(IFLA_ADDRESS, infiniband, sizeof infiniband).bytes(), link));
    EXPECT_EQ(link.row.dwPhysAddrLen, 8u);
    EXPECT_EQ(FormatMacAddress(link.row.bPhysAddr, 8), "A0-A1-A2-A3-A4-A5-A6-A7");

    ASSERT_TRUE(ParseLink(LinkPayload(4).text(IFLA_IFNAME, "wg0").bytes(), link));
    EXPECT_EQ(link.row.dwPhysAddrLen, 0u);
}

// Each payload is broken in its own way; none may be read past its end, and the message is
// refused as a whole rather than half used.
struct MalformedCase {
    const char* name;
    Bytes payload;
};

Bytes WithLastAttributeLength(Bytes bytes, std::size_t attributeOffset, std::uint16_t length) {
    std::memcpy(bytes.data() + attributeOffset, &length, sizeof length);
    return bytes;
}

std::vector<MalformedCase> MalformedLinkPayloads() {
    const Bytes good = LinkPayload(9).text(IFLA_IFNAME, "eth9").bytes();
    const std::size_t nameAt = NLMSG_ALIGN(sizeof(ifinfomsg));
    Bytes trailing = good;
    trailing.resize(good.size() + 2); // two stray bytes: less than an attribute header
    Bytes cutMidAttribute =
        LinkPayload(9).text(IFLA_IFNAME, "eth9").text(IFLA_IFALIAS, "x").bytes();
    cutMidAttribute.resize(cutMidAttribute.size() - 4);
    return {
        {"ShorterThanHeader", Bytes(sizeof(ifinfomsg) - 1)},
        {"AttributeLongerThanMessage", WithLastAttributeLength(good, nameAt, 64)},
        {"AttributeShorterThanItsHeader", WithLastAttributeLength(good, nameAt, 3)},
        {"TrailingBytes", trailing},
        {"CutInsideLastAttribute", cutMidAttribute},
    };
}

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedLinkMessage : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedLinkMessage, IsRefusedAndLeavesLinkUntouched) {
    LinkMessage link;
    link.name = "before";
    link.row.dwIndex = 55;
    EXPECT_FALSE(ParseLink(GetParam().payload, link));
    EXPECT_EQ(link.name, "before");
    EXPECT_EQ(link.row.dwIndex, 55u);
}

INSTANTIATE_TEST_SUITE_P(ParseLinkMessage, MalformedLinkMessage,
                         testing::ValuesIn(MalformedLinkPayloads()),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             return info.param.name;
                         });

std::uint32_t RowAddress(const char* dotted) {
    in_addr address{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &address), 1);
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&address);
    return octets[0] | octets[1] << 8 | octets[2] << 16 |
           static_cast<std::uint32_t>(octets[3]) << 24;
}

in_addr Wire(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address;
}

TEST(ParseAddressMessage, ReadsLocalAddressIndexAndMaskInRowLayout) {
    MIB_IPADDRROW row;
    ASSERT_TRUE(ParseAddressMessage(AddressPayload(AF_INET, 5, 24)
                                        .value(IFA_ADDRESS, Wire("192.0.2.1"))
                                        .value(IFA_LOCAL, Wire("192.0.2.1"))
                                        .text(IFA_LABEL, "eth0")
                                        .bytes(),
                                    row));
    // First octet in the lowest 8 bits, independent of the host's byte order.
    EXPECT_EQ(row.dwAddr, 0x010200c0u);
    EXPECT_EQ(FormatIPv4Address(row.dwAddr), "192.  0.  2.  1");
    EXPECT_EQ(row.dwIndex, 5u);
    EXPECT_EQ(FormatIPv4Address(row.dwMask), "255.255.255.  0");

    // On a point-to-point link IFA_ADDRESS names the peer; the row is our own address.
    ASSERT_TRUE(ParseAddressMessage(AddressPayload(AF_INET, 6, 32)
                                        .value(IFA_ADDRESS, Wire("10.9.0.1"))
                                        .value(IFA_LOCAL, Wire("10.9.0.2"))
                                        .bytes(),
                                    row));
    EXPECT_EQ(row.dwAddr, RowAddress("10.9.0.2"));
    // The peer is what tells this address from the same local address with another peer.
    AddressMessage pointToPoint;
    ASSERT_TRUE(ParseAddressMessage(AddressPayload(AF_INET, 6, 32)
                                        .value(IFA_ADDRESS, Wire("10.9.0.1"))
                                        .value(IFA_LOCAL, Wire("10.9.0.2"))
                                        .bytes(),
                                    pointToPoint));
    EXPECT_EQ(pointToPoint.row.dwAddr, RowAddress("10.9.0.2"));
    EXPECT_EQ(pointToPoint.prefixAddress, RowAddress("10.9.0.1"));

    AddressMessage addressOnly;
    ASSERT_TRUE(ParseAddressMessage(
        AddressPayload(AF_INET, 8, 8).value(IFA_ADDRESS, Wire("10.1.2.3")).bytes(), addressOnly));
    EXPECT_EQ(addressOnly.row.dwAddr, RowAddress("10.1.2.3"));
    EXPECT_EQ(addressOnly.row.dwIndex, 8u);
    EXPECT_EQ(addressOnly.prefixAddress, RowAddress("10.1.2.3"));
    AddressMessage localOnly;
    ASSERT_TRUE(ParseAddressMessage(
        AddressPayload(AF_INET, 8, 8).value(IFA_LOCAL, Wire("10.1.2.4")).bytes(), localOnly));
    EXPECT_EQ(localOnly.prefixAddress, RowAddress("10.1.2.4"));
}

TEST(ParseAddressMessage, RefusesOtherFamiliesShortAndMissingAddresses) {
    const std::uint16_t twoBytes = 0x0a0b;
    const in6_addr v6{};
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"IPv6", AddressPayload(AF_INET6, 2, 64).value(IFA_ADDRESS, v6).bytes()},
        {"ShortLocal", AddressPayload(AF_INET, 2, 24).value(IFA_LOCAL, twoBytes).bytes()},
        {"NoAddress", AddressPayload(AF_INET, 2, 24).text(IFA_LABEL, "eth0").bytes()},
        {"ShortHeader", Bytes(sizeof(ifaddrmsg) - 1)},
    };
    for (const auto& [name, payload] : refused) {
        MIB_IPADDRROW row;
        row.dwIndex = 99;
        const Bytes exact(payload);
        EXPECT_FALSE(ParseAddressMessage(exact, row)) << name;
        EXPECT_EQ(row.dwIndex, 99u) << name;
    }
}

TEST(MaskFromPrefixLength, BuildsMaskInDottedOrder) {
    const std::vector<std::pair<unsigned, const char*>> cases = {
        {0, "0.0.0.0"},          {1, "128.0.0.0"},
        {8, "255.0.0.0"},        {20, "255.255.240.0"},
        {31, "255.255.255.254"}, {32, "255.255.255.255"},
        {33, "255.255.255.255"}, {4000000000u, "255.255.255.255"},
    };
    for (const auto& [prefix, mask] : cases)
        EXPECT_EQ(MaskFromPrefixLength(prefix), RowAddress(mask)) << "/" << prefix;
}

TEST(SortAddressTable, OrdersByDottedAddressAndKeepsTiesInOrder) {
    // Compared as plain numbers in row layout, 9.255.255.255 would sort after 10.0.0.2.
    TMibIPAddrArray table;
    for (const auto& [dotted, index] :
         std::vector<std::pair<const char*, std::uint32_t>>{{"192.0.2.1", 1},
                                                            {"10.0.0.2", 2},
                                                            {"9.255.255.255", 3},
                                                            {"10.0.0.2", 4},
                                                            {"1.2.3.4", 5},
                                                            {"10.0.0.1", 6}}) {
        MIB_IPADDRROW row;
        row.dwAddr = RowAddress(dotted);
        row.dwIndex = index;
        table.push_back(row);
    }
    SortAddressTable(table);
    std::vector<std::uint32_t> indexes;
    for (const MIB_IPADDRROW& row : table)
        indexes.push_back(row.dwIndex);
    EXPECT_EQ(indexes, (std::vector<std::uint32_t>{5, 3, 6, 2, 4, 1}));
}

// Collects what a dump walk hands on.
class WalkDump : public testing::Test {
protected:
    void walk(const Bytes& datagram) {
        const Bytes exact(datagram);
        WalkDumpDatagram(exact, state, [this](std::uint16_t type, std::span<const std::byte> p) {
            LinkMessage link;
            ASSERT_EQ(type, RTM_NEWLINK);
            ASSERT_TRUE(ParseLinkMessage(p, link));
            names.push_back(link.name);
        });
    }

    static Bytes Link(const char* name) { return LinkPayload(1).text(IFLA_IFNAME, name).bytes(); }

    DumpState state{kPort, kSequence};
    std::vector<std::string> names;
};

TEST_F(WalkDump, HandsOnOurRepliesAndDropsForeignOnes) {
    Bytes datagram;
    AppendMessage(datagram, RTM_NEWLINK, Link("ours1"));
    AppendMessage(datagram, RTM_NEWLINK, Link("staleSequence"), NLM_F_MULTI, kSequence - 1);
    AppendMessage(datagram, RTM_NEWLINK, Link("otherPort"), NLM_F_MULTI, kSequence, kPort + 1);
    AppendMessage(datagram, NLMSG_NOOP, {});
    AppendMessage(datagram, RTM_NEWLINK, Link("ours2"));
    walk(datagram);
    EXPECT_FALSE(state.done);
    EXPECT_EQ(names, (std::vector<std::string>{"ours1", "ours2"}));

    // A foreign NLMSG_DONE does not end our dump; ours does, and nothing after it is read.
    Bytes last;
    AppendMessage(last, NLMSG_DONE, IntPayload(0), NLM_F_MULTI, kSequence + 1);
    AppendMessage(last, RTM_NEWLINK, Link("ours3"));
    AppendMessage(last, NLMSG_DONE, IntPayload(0));
    AppendMessage(last, RTM_NEWLINK, Link("afterDone"));
    walk(last);
    EXPECT_TRUE(state.done);
    EXPECT_EQ(state.error, 0);
    EXPECT_FALSE(state.interrupted);
    EXPECT_EQ(names, (std::vector<std::string>{"ours1", "ours2", "ours3"}));
}

TEST_F(WalkDump, ReportsInterruptedDump) {
    Bytes datagram;
    AppendMessage(datagram, RTM_NEWLINK, Link("a"), NLM_F_MULTI | NLM_F_DUMP_INTR);
    AppendMessage(datagram, NLMSG_DONE, IntPayload(0), NLM_F_MULTI | NLM_F_DUMP_INTR);
    walk(datagram);
    EXPECT_TRUE(state.done);
    EXPECT_TRUE(state.interrupted);

    // A flag on a reply to somebody else's request says nothing about ours.
    DumpState other{kPort, kSequence};
    Bytes foreign;
    AppendMessage(foreign, NLMSG_DONE, IntPayload(0), NLM_F_DUMP_INTR, kSequence + 5);
    WalkDumpDatagram(foreign, other, [](std::uint16_t, std::span<const std::byte>) {});
    EXPECT_FALSE(other.interrupted);
}

TEST_F(WalkDump, EndsWithTheKernelsError) {
    nlmsgerr busy{};
    busy.error = -EBUSY;
    Bytes errorPayload;
    Append(errorPayload, &busy, sizeof busy);

    const std::vector<std::pair<Bytes, int>> cases = {
        {[&] {
             Bytes d;
             AppendMessage(d, NLMSG_ERROR, errorPayload, 0);
             return d;
         }(),
         -EBUSY},
        // Too short to hold the error: it still ends the dump, as a malformed answer.
        {[&] {
             Bytes d;
             AppendMessage(d, NLMSG_ERROR, Bytes(2), 0);
             return d;
         }(),
         -EBADMSG},
        {[&] {
             Bytes d;
             AppendMessage(d, NLMSG_DONE, IntPayload(-EINVAL));
             return d;
         }(),
         -EINVAL},
        {[&] {
             Bytes d;
             AppendMessage(d, NLMSG_OVERRUN, {});
             return d;
         }(),
         -ENOBUFS},
    };
    for (const auto& [datagram, error] : cases) {
        state = DumpState{kPort, kSequence};
        walk(datagram);
        EXPECT_TRUE(state.done) << error;
        EXPECT_EQ(state.error, error);
    }
}

// A datagram that cannot be framed to its end fails the dump: the rows after the break are
// unknown, and a dump that went on from the next datagram would hand back a short table as if
// it were whole.
struct BrokenFramingCase {
    const char* name;
    Bytes datagram;
};

void PrintTo(const BrokenFramingCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<BrokenFramingCase> BrokenFramingCases() {
    const auto link = [](const char* name) {
        return LinkPayload(1).text(IFLA_IFNAME, name).bytes();
    };
    std::vector<BrokenFramingCase> cases;

    // The last message claims more bytes than the datagram has left.
    Bytes overrun;
    AppendMessage(overrun, RTM_NEWLINK, link("whole"));
    const std::size_t cutAt = overrun.size();
    AppendMessage(overrun, RTM_NEWLINK, link("cut"));
    const auto overlong = static_cast<std::uint32_t>(overrun.size() - cutAt + 64);
    std::memcpy(overrun.data() + cutAt, &overlong, sizeof overlong);
    cases.push_back({"LastMessageOverruns", overrun});

    // The same in the middle, with the dump's end after it: the end is never seen.
    Bytes middle;
    AppendMessage(middle, RTM_NEWLINK, link("whole"));
    const std::size_t middleAt = middle.size();
    AppendMessage(middle, RTM_NEWLINK, link("cut"));
    AppendMessage(middle, RTM_NEWLINK, link("lost"));
    AppendMessage(middle, NLMSG_DONE, IntPayload(0));
    const auto pastEnd = static_cast<std::uint32_t>(middle.size() - middleAt + 4);
    std::memcpy(middle.data() + middleAt, &pastEnd, sizeof pastEnd);
    cases.push_back({"OverrunHidesTheDumpsEnd", middle});

    // Bytes after the last message, too few for a header.
    Bytes shortHeader;
    AppendMessage(shortHeader, RTM_NEWLINK, link("whole"));
    shortHeader.resize(shortHeader.size() + 8);
    cases.push_back({"HeaderCutShort", shortHeader});

    // A length below the header's own size cannot be stepped over.
    Bytes tinyLength;
    AppendMessage(tinyLength, RTM_NEWLINK, link("whole"));
    const std::size_t tinyAt = tinyLength.size();
    AppendMessage(tinyLength, NLMSG_DONE, IntPayload(0));
    const std::uint32_t tiny = 8;
    std::memcpy(tinyLength.data() + tinyAt, &tiny, sizeof tiny);
    cases.push_back({"LengthBelowHeader", tinyLength});
    return cases;
}

class BrokenFraming : public WalkDump, public testing::WithParamInterface<BrokenFramingCase> {};

TEST_P(BrokenFraming, FailsTheDump) {
    walk(GetParam().datagram);
    EXPECT_TRUE(state.done);
    EXPECT_EQ(state.error, -EBADMSG);
    // What came before the break was handed on, but the dump as a whole has failed.
    EXPECT_EQ(names, std::vector<std::string>{"whole"});
}

INSTANTIATE_TEST_SUITE_P(WalkDump, BrokenFraming, testing::ValuesIn(BrokenFramingCases()),
                         [](const testing::TestParamInfo<BrokenFramingCase>& info) {
                             return info.param.name;
                         });

TEST_F(WalkDump, LastMessageWithoutPaddingEndsTheDatagramCleanly) {
    // A name of 2 bytes with its zero leaves the last attribute, and so the message, two bytes
    // short of alignment; the walk steps past the end and must take that as the datagram's
    // end, not as a broken header.
    Bytes datagram;
    AppendMessage(datagram, RTM_NEWLINK, Link("a"));
    Bytes unpadded = LinkPayload(1).text(IFLA_IFNAME, "b").bytes();
    unpadded.resize(unpadded.size() - 2);
    const nlmsghdr header{static_cast<std::uint32_t>(NLMSG_HDRLEN + unpadded.size()), RTM_NEWLINK,
                          NLM_F_MULTI, kSequence, kPort};
    Append(datagram, &header, sizeof header);
    Append(datagram, unpadded.data(), unpadded.size());
    ASSERT_NE(datagram.size() % NLMSG_ALIGNTO, 0u);
    walk(datagram);
    EXPECT_FALSE(state.done);
    EXPECT_EQ(state.error, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

Payload StatsPayload(std::uint32_t index) {
    if_stats_msg info{};
    info.family = AF_UNSPEC;
    info.ifindex = index;
    info.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    return Payload(info);
}

rtnl_link_stats64 StatsWithOctets(std::uint64_t rx, std::uint64_t tx) {
    rtnl_link_stats64 stats{};
    stats.rx_bytes = rx;
    stats.tx_bytes = tx;
    stats.rx_packets = 0xdead; // neighbours of the octet counters must not leak into them
    stats.tx_packets = 0xbeef;
    stats.rx_errors = 0xfeed;
    return stats;
}

TEST(ParseStatsMessage, ReadsIndexAndWholeOctetCounters) {
    const std::uint16_t nested = 1;
    const Payload payload =
        StatsPayload(4001)
            .value(IFLA_STATS_LINK_XSTATS, nested) // not ours: skipped
            .value(IFLA_STATS_LINK_64,
                   StatsWithOctets(0x0000'0002'0000'0007ULL, 0xffff'ffff'ffff'fffeULL));
    LinkCounters counters;
    const Bytes exact(payload.bytes());
    ASSERT_TRUE(ParseStatsMessage(exact, counters));
    EXPECT_EQ(counters.index, 4001u);
    EXPECT_EQ(counters.inOctets, 0x0000'0002'0000'0007ULL);
    EXPECT_EQ(counters.outOctets, 0xffff'ffff'ffff'fffeULL);

    // An older kernel's block ends right after the octet counters; that is enough.
    const rtnl_link_stats64 full = StatsWithOctets(11, 22);
    const Payload shortBlock = StatsPayload(3).attribute(
        IFLA_STATS_LINK_64, &full, offsetof(rtnl_link_stats64, tx_bytes) + sizeof full.tx_bytes);
    ASSERT_TRUE(ParseStatsMessage(Bytes(shortBlock.bytes()), counters));
    EXPECT_EQ(counters.index, 3u);
    EXPECT_EQ(counters.inOctets, 11u);
    EXPECT_EQ(counters.outOctets, 22u);
}

TEST(ParseStatsMessage, RefusesTruncatedAndIncompleteMessages) {
    const rtnl_link_stats64 stats = StatsWithOctets(5, 6);
    const Bytes good = StatsPayload(9).value(IFLA_STATS_LINK_64, stats).bytes();
    Bytes cut = good;
    cut.resize(cut.size() - 8);
    const std::uint32_t unrelated = 0;
    const std::vector<std::pair<const char*, Bytes>> refused = {
        {"ShorterThanHeader", Bytes(sizeof(if_stats_msg) - 1)},
        {"HeaderOnly", StatsPayload(9).bytes()},
        {"CutInsideStatistics", cut},
        {"OtherStatisticsOnly", StatsPayload(9).value(IFLA_STATS_LINK_XSTATS, unrelated).bytes()},
        {"BlockEndsBeforeSentOctets",
         StatsPayload(9)
             .attribute(IFLA_STATS_LINK_64, &stats, offsetof(rtnl_link_stats64, tx_bytes))
             .bytes()},
    };
    for (const auto& [name, payload] : refused) {
        LinkCounters counters{77, 1, 2};
        const Bytes exact(payload);
        EXPECT_FALSE(ParseStatsMessage(exact, counters)) << name;
        EXPECT_EQ(counters.index, 77u) << name;
        EXPECT_EQ(counters.inOctets, 1u) << name;
        EXPECT_EQ(counters.outOctets, 2u) << name;
    }
}

TEST(WalkNotificationDatagram, HandsOnEveryAnnouncementAndReportsBrokenFraming) {
    // Announcements carry port 0 and sequence 0, or the port of whoever caused the change;
    // all of them are handed on, and control messages are not.
    Bytes datagram;
    AppendMessage(datagram, RTM_NEWLINK, LinkPayload(1).text(IFLA_IFNAME, "a").bytes(), 0, 0, 0);
    AppendMessage(datagram, NLMSG_NOOP, {}, 0, 0, 0);
    AppendMessage(datagram, RTM_DELLINK, LinkPayload(2).text(IFLA_IFNAME, "b").bytes(), 0, 9, 1234);
    std::vector<std::pair<std::uint16_t, std::string>> seen;
    auto collect = [&seen](std::uint16_t type, std::span<const std::byte> payload) {
        LinkMessage link;
        ASSERT_TRUE(ParseLinkMessage(payload, link));
        seen.emplace_back(type, link.name);
    };
    EXPECT_TRUE(WalkNotificationDatagram(Bytes(datagram), collect));
    using Seen = std::vector<std::pair<std::uint16_t, std::string>>;
    EXPECT_EQ(seen, (Seen{{RTM_NEWLINK, "a"}, {RTM_DELLINK, "b"}}));

    // A message that claims more than the datagram holds, or a header cut short, means part
    // of what the kernel said was not read: the walk says so.
    Bytes overlong = datagram;
    const std::uint32_t tooLong = static_cast<std::uint32_t>(overlong.size() + 4);
    std::memcpy(overlong.data(), &tooLong, sizeof tooLong);
    Bytes shortHeader = datagram;
    shortHeader.resize(shortHeader.size() + 8);
    for (const Bytes& broken : {overlong, shortHeader}) {
        seen.clear();
        EXPECT_FALSE(WalkNotificationDatagram(Bytes(broken), collect));
    }
    EXPECT_EQ(seen, (Seen{{RTM_NEWLINK, "a"}, {RTM_DELLINK, "b"}})) << "whole ones still read";
}

TEST(SpeedFromMbps, ScalesAndMapsUnknownToZero) {
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> cases = {
        {0, 0},
        {10, 10'000'000},
        {10'000, 10'000'000'000}, // does not fit 32 bits
        {400'000, 400'000'000'000},
        {65535, 0}, // old drivers' 16-bit "unknown"
        {65534, 65'534'000'000},
        {4294967295u, 0}, // "unknown", -1
    };
    for (const auto& [mbps, bits] : cases)
        EXPECT_EQ(SpeedFromMbps(mbps), bits) << mbps;
}

} // namespace
} // namespace quenmara
