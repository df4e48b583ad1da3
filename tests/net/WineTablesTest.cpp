// The Windows backend under Wine against the Linux backend's reading of the same machine.
//
// Run in two phases by WineComparison.cmake, in one working folder:
//   1. WineReading.*: reads both tables through IP Helper, sends a burst of UDP over the
//      loopback interface, reads again, and keeps both readings (wine-first.txt,
//      wine-second.txt). The Linux reading linux-before.txt is taken before this phase.
//   2. WineAgainstLinux.*: after the Linux reading linux-after.txt, checks the Wine readings
//      against the two Linux ones and writes what differs to wine-report.txt.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "TableText.h"
#include "net/windows/WindowsSource.h"

namespace quenmara {
namespace {

constexpr std::size_t kBurstDatagrams = 64;
constexpr std::size_t kDatagramBytes = 1000;
// Each datagram crosses the loopback interface once, out and in, with its headers on top.
constexpr std::uint32_t kBurstBytes = kBurstDatagrams * kDatagramBytes;

const char* const kLinuxBefore = "linux-before.txt";
const char* const kWineFirst = "wine-first.txt";
const char* const kWineSecond = "wine-second.txt";
const char* const kLinuxAfter = "linux-after.txt";
const char* const kReport = "wine-report.txt";

// 127.0.0.1 as MIB_IPADDRROW::dwAddr holds it: the first octet in the lowest byte.
constexpr std::uint32_t kLoopbackAddr = 0x0100007Fu;

class WinsockSession {
public:
    WinsockSession() { m_started = WSAStartup(MAKEWORD(2, 2), &m_data) == 0; }
    ~WinsockSession() {
        if (m_started)
            WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool started() const { return m_started; }

private:
    WSADATA m_data{};
    bool m_started = false;
};

class UdpSocket {
public:
    UdpSocket() : m_socket(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {}
    ~UdpSocket() {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    SOCKET get() const { return m_socket; }

private:
    SOCKET m_socket;
};

// Sends the burst from a loopback socket to itself and drains what arrives. Returns the
// number of datagrams sent, which is what the interface counts; what the socket receives
// does not matter.
std::size_t SendLoopbackBurst() {
    WinsockSession winsock;
    if (!winsock.started())
        return 0;
    UdpSocket udp;
    if (udp.get() == INVALID_SOCKET)
        return 0;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    if (bind(udp.get(), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(udp.get(), reinterpret_cast<sockaddr*>(&self), &length) != 0)
        return 0;
    const DWORD timeoutMs = 200;
    setsockopt(udp.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);

    std::array<char, kDatagramBytes> payload{};
    std::size_t sent = 0;
    for (std::size_t i = 0; i < kBurstDatagrams; ++i) {
        if (sendto(udp.get(), payload.data(), static_cast<int>(payload.size()), 0,
                   reinterpret_cast<const sockaddr*>(&self),
                   sizeof self) == static_cast<int>(payload.size()))
            ++sent;
        recv(udp.get(), payload.data(), static_cast<int>(payload.size()), 0);
    }
    return sent;
}

const MIB_IFROW* FindInterface(const TableReading& reading, std::uint32_t ifIndex) {
    const auto found = std::find_if(reading.interfaces.begin(), reading.interfaces.end(),
                                    [&](const MIB_IFROW& row) { return row.dwIndex == ifIndex; });
    return found == reading.interfaces.end() ? nullptr : &*found;
}

std::optional<std::uint32_t> LoopbackIndex(const TableReading& reading) {
    for (const MIB_IPADDRROW& row : reading.addresses) {
        if (row.dwAddr == kLoopbackAddr)
            return row.dwIndex;
    }
    return std::nullopt;
}

std::string MacText(const MIB_IFROW& row) {
    return FormatMacAddress(row.bPhysAddr, static_cast<std::int32_t>(row.dwPhysAddrLen));
}

// ---- Phase 1 ----

class WineReading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto source = CreateSystemSource();
        s_first = TakeTableReading(*source);
        s_sent = SendLoopbackBurst();
        s_second = TakeTableReading(*source);
        s_written = s_first && s_second && WriteTableReading(kWineFirst, *s_first) &&
                    WriteTableReading(kWineSecond, *s_second);
    }

    void SetUp() override {
        ASSERT_TRUE(s_first) << "the first reading through IP Helper failed";
        ASSERT_TRUE(s_second) << "the second reading through IP Helper failed";
        ASSERT_TRUE(s_written) << "cannot write the readings into the working folder";
    }

    static inline std::optional<TableReading> s_first;
    static inline std::optional<TableReading> s_second;
    static inline std::size_t s_sent = 0;
    static inline bool s_written = false;
};

TEST_F(WineReading, AddressTableIsInDottedOrder) {
    for (const TableReading* reading : {&*s_first, &*s_second}) {
        EXPECT_TRUE(std::is_sorted(reading->addresses.begin(), reading->addresses.end(),
                                   [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
                                       // ntohl reads the first octet as most significant.
                                       return ntohl(a.dwAddr) < ntohl(b.dwAddr);
                                   }));
    }
}

TEST_F(WineReading, LoopbackCarries127001) {
    const std::optional<std::uint32_t> loopback = LoopbackIndex(*s_second);
    ASSERT_TRUE(loopback) << "no address row holds 127.0.0.1";
    EXPECT_EQ(FormatIPv4Address(kLoopbackAddr), "127.  0.  0.  1");
    EXPECT_NE(FindInterface(*s_second, *loopback), nullptr)
        << "127.0.0.1 is on interface " << *loopback << ", which the interface table lacks";
}

TEST_F(WineReading, LoopbackCountersFollowTheBurst) {
    ASSERT_EQ(s_sent, kBurstDatagrams) << "the burst over 127.0.0.1 was not sent whole";
    const std::optional<std::uint32_t> loopback = LoopbackIndex(*s_second);
    ASSERT_TRUE(loopback);
    const MIB_IFROW* before = FindInterface(*s_first, *loopback);
    const MIB_IFROW* after = FindInterface(*s_second, *loopback);
    ASSERT_TRUE(before && after);
    // Counters are 32-bit and wrap; the forward distance is the modular difference, and one
    // of half the range or more is a step back.
    constexpr std::uint32_t kHalfRange = 1u << 31;
    EXPECT_GE(after->dwInOctets - before->dwInOctets, kBurstBytes);
    EXPECT_LT(after->dwInOctets - before->dwInOctets, kHalfRange);
    EXPECT_GE(after->dwOutOctets - before->dwOutOctets, kBurstBytes);
    EXPECT_LT(after->dwOutOctets - before->dwOutOctets, kHalfRange);
}

TEST_F(WineReading, GetIfEntry2AnswersForTableInterfacesOnly) {
    // The wide speed is asked for by index alone; every index of the table must be known to
    // it, and one outside the table must not be.
    std::uint32_t unused = 1;
    for (const MIB_IFROW& row : s_second->interfaces) {
        EXPECT_TRUE(QueryReceiveLinkSpeed(row.dwIndex).has_value()) << "interface " << row.dwIndex;
        unused = std::max(unused, row.dwIndex + 1);
    }
    EXPECT_FALSE(QueryReceiveLinkSpeed(unused).has_value()) << "interface " << unused;
}

// ---- Phase 2 ----

class WineAgainstLinux : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_linuxBefore = ReadTableReading(kLinuxBefore);
        s_wineFirst = ReadTableReading(kWineFirst);
        s_wineSecond = ReadTableReading(kWineSecond);
        s_linuxAfter = ReadTableReading(kLinuxAfter);
    }

    static void TearDownTestSuite() {
        std::ofstream(kReport, std::ios::trunc) << s_report.str();
        std::fputs(s_report.str().c_str(), stdout);
    }

    void SetUp() override {
        ASSERT_TRUE(s_linuxBefore && s_wineFirst && s_wineSecond && s_linuxAfter)
            << "missing or malformed readings: this phase runs after WineReading.* and the two "
               "Linux readings, as WineComparison.cmake runs it";
    }

    static inline std::optional<TableReading> s_linuxBefore;
    static inline std::optional<TableReading> s_wineFirst;
    static inline std::optional<TableReading> s_wineSecond;
    static inline std::optional<TableReading> s_linuxAfter;
    static inline std::ostringstream s_report;
};

TEST_F(WineAgainstLinux, WineInterfacesAreLinuxInterfaces) {
    std::set<std::uint32_t> wine;
    for (const MIB_IFROW& row : s_wineSecond->interfaces) {
        wine.insert(row.dwIndex);
        EXPECT_NE(FindInterface(*s_linuxBefore, row.dwIndex), nullptr)
            << "Wine has interface " << row.dwIndex << " (" << DescriptionOf(row)
            << "), Linux had not before";
        EXPECT_NE(FindInterface(*s_linuxAfter, row.dwIndex), nullptr)
            << "Wine has interface " << row.dwIndex << " (" << DescriptionOf(row)
            << "), Linux has not after";
    }
    EXPECT_EQ(wine.size(), s_wineSecond->interfaces.size()) << "an index repeats";

    s_report << "Interfaces: Linux " << s_linuxBefore->interfaces.size() << ", Wine "
             << s_wineSecond->interfaces.size() << '\n';
    for (const MIB_IFROW& row : s_linuxBefore->interfaces) {
        const MIB_IFROW* seen = FindInterface(*s_wineSecond, row.dwIndex);
        s_report << "  " << row.dwIndex << ' ' << DescriptionOf(row) << ": "
                 << (seen ? "both, Wine calls it " + DescriptionOf(*seen) : "Linux only") << '\n';
    }
}

TEST_F(WineAgainstLinux, HardwareAddressesMatch) {
    for (const MIB_IFROW& row : s_wineSecond->interfaces) {
        const MIB_IFROW* onLinux = FindInterface(*s_linuxBefore, row.dwIndex);
        if (!onLinux)
            continue; // reported by WineInterfacesAreLinuxInterfaces
        EXPECT_EQ(MacText(row), MacText(*onLinux)) << "interface " << row.dwIndex;
        if (row.dwPhysAddrLen != onLinux->dwPhysAddrLen)
            s_report << "  interface " << row.dwIndex << ": hardware address length Linux "
                     << onLinux->dwPhysAddrLen << ", Wine " << row.dwPhysAddrLen << " (same text "
                     << MacText(row) << ")\n";
    }
}

TEST_F(WineAgainstLinux, AddressesMatchAndLoopbackCarries127001) {
    const std::optional<std::uint32_t> wineLoopback = LoopbackIndex(*s_wineSecond);
    const std::optional<std::uint32_t> linuxLoopback = LoopbackIndex(*s_linuxBefore);
    ASSERT_TRUE(wineLoopback && linuxLoopback);
    EXPECT_EQ(*wineLoopback, *linuxLoopback);
    EXPECT_EQ(FormatIPv4Address(kLoopbackAddr), "127.  0.  0.  1");

    const auto same = [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
        return a.dwAddr == b.dwAddr && a.dwIndex == b.dwIndex;
    };
    s_report << "IPv4 addresses: Linux " << s_linuxBefore->addresses.size() << ", Wine "
             << s_wineSecond->addresses.size() << '\n';
    for (const MIB_IPADDRROW& row : s_wineSecond->addresses) {
        EXPECT_TRUE(std::any_of(s_linuxBefore->addresses.begin(), s_linuxBefore->addresses.end(),
                                [&](const MIB_IPADDRROW& l) { return same(row, l); }))
            << FormatIPv4Address(row.dwAddr) << " on " << row.dwIndex << " is not Linux's";
    }
    for (const MIB_IPADDRROW& row : s_linuxBefore->addresses) {
        const bool inWine =
            std::any_of(s_wineSecond->addresses.begin(), s_wineSecond->addresses.end(),
                        [&](const MIB_IPADDRROW& w) { return same(row, w); });
        s_report << "  " << FormatIPv4Address(row.dwAddr) << " on " << row.dwIndex << ": "
                 << (inWine ? "both" : "Linux only") << '\n';
    }
}

TEST_F(WineAgainstLinux, CountersLieBetweenTheLinuxReadings) {
    // Every reading comes from the same kernel counters, taken in the order Linux, Wine, Wine,
    // Linux; so along each counter the three forward steps add up to the whole span. A span of
    // half the counter's range or more could as well be a step back, so it fails too: no link
    // here moves 2 GiB in the few seconds the readings take.
    for (const MIB_IFROW& first : s_wineFirst->interfaces) {
        const MIB_IFROW* second = FindInterface(*s_wineSecond, first.dwIndex);
        const MIB_IFROW* before = FindInterface(*s_linuxBefore, first.dwIndex);
        const MIB_IFROW* after = FindInterface(*s_linuxAfter, first.dwIndex);
        if (!second || !before || !after)
            continue;
        const auto between = [](std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) {
            const std::uint64_t steps =
                std::uint64_t{std::uint32_t(b - a)} + std::uint32_t(c - b) + std::uint32_t(d - c);
            return steps == std::uint32_t(d - a) && steps < (std::uint64_t{1} << 31);
        };
        EXPECT_TRUE(
            between(before->dwInOctets, first.dwInOctets, second->dwInOctets, after->dwInOctets))
            << "received octets of " << first.dwIndex << ": Linux " << before->dwInOctets
            << ", Wine " << first.dwInOctets << " then " << second->dwInOctets << ", Linux "
            << after->dwInOctets;
        EXPECT_TRUE(between(before->dwOutOctets, first.dwOutOctets, second->dwOutOctets,
                            after->dwOutOctets))
            << "sent octets of " << first.dwIndex << ": Linux " << before->dwOutOctets << ", Wine "
            << first.dwOutOctets << " then " << second->dwOutOctets << ", Linux "
            << after->dwOutOctets;
    }

    const std::optional<std::uint32_t> loopback = LoopbackIndex(*s_linuxBefore);
    ASSERT_TRUE(loopback);
    const MIB_IFROW* before = FindInterface(*s_linuxBefore, *loopback);
    const MIB_IFROW* after = FindInterface(*s_linuxAfter, *loopback);
    ASSERT_TRUE(before && after);
    EXPECT_GE(after->dwInOctets - before->dwInOctets, kBurstBytes);
    EXPECT_GE(after->dwOutOctets - before->dwOutOctets, kBurstBytes);
    s_report << "Loopback octets between the Linux readings: in +"
             << after->dwInOctets - before->dwInOctets << ", out +"
             << after->dwOutOctets - before->dwOutOctets << " (burst " << kBurstBytes
             << " bytes of payload)\n";
}

TEST_F(WineAgainstLinux, SpeedsAgreeWhereWineKnowsThem) {
    // Wine need not model link speeds and may answer 0 (unknown); a speed it does give must be
    // Linux's, in full, not a 32-bit remainder of it.
    for (const MIB_IFROW& row : s_wineSecond->interfaces) {
        const MIB_IFROW* onLinux = FindInterface(*s_linuxBefore, row.dwIndex);
        if (!onLinux)
            continue;
        if (row.dwSpeed != 0) {
            EXPECT_EQ(row.dwSpeed, onLinux->dwSpeed) << "interface " << row.dwIndex;
        }
        s_report << "  speed of " << row.dwIndex << ": Linux " << onLinux->dwSpeed << ", Wine "
                 << row.dwSpeed << '\n';
    }
}

} // namespace
} // namespace quenmara
