// The Windows backend under Wine against the Linux backend's reading of the same machine.
//
// Run in two phases by WineComparison.cmake, in one working folder:
//   1. WineReading.*: reads both tables through IP Helper, sends a burst of UDP over the
//      loopback interface, reads again, and keeps both readings (wine-first.txt,
//      wine-second.txt). Before this phase more than 4 GiB have been pushed through the
//      loopback interface, and the Linux reading linux-before.txt has been taken.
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

#include "TableText.h"
#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "net/windows/WindowsSource.h"

namespace quenmara {
namespace {

constexpr std::size_t kBurstDatagrams = 64;
constexpr std::size_t kDatagramBytes = 1000;
// Each datagram crosses the loopback interface once, out and in, with its headers on top.
constexpr std::uint64_t kBurstBytes = kBurstDatagrams * kDatagramBytes;
// WineComparison.cmake pushes more than this through the loopback interface before the first
// Linux reading, so its counters are past what 32 bits can hold whatever they were before.
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;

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

// How far a counter moved from one reading to a later one: for 64-bit counters the plain
// difference, nothing when it went back; for 32-bit ones the modular difference, where one of
// half the range or more is taken as a step back.
std::optional<std::uint64_t> Moved(std::uint64_t earlier, std::uint64_t later, std::uint8_t bits) {
    if (bits == 32) {
        const std::uint32_t step =
            static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier);
        return step < (1u << 31) ? std::optional<std::uint64_t>(step) : std::nullopt;
    }
    return later >= earlier ? std::optional<std::uint64_t>(later - earlier) : std::nullopt;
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
    const auto in = Moved(before->dwInOctets, after->dwInOctets, after->counterBits);
    const auto out = Moved(before->dwOutOctets, after->dwOutOctets, after->counterBits);
    ASSERT_TRUE(in && out) << "a loopback counter went back";
    EXPECT_GE(*in, kBurstBytes);
    EXPECT_GE(*out, kBurstBytes);
}

TEST_F(WineReading, EveryInterfaceHasItsWideCounters) {
    // GetIfTable2 answers for every interface GetIfTable lists, so no row falls back to the
    // 32-bit counters.
    for (const TableReading* reading : {&*s_first, &*s_second}) {
        for (const MIB_IFROW& row : reading->interfaces)
            EXPECT_EQ(row.counterBits, 64)
                << "interface " << row.dwIndex << " (" << DescriptionOf(row) << ")";
    }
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
    // Linux; so along each counter the three steps go forward and add up to the whole span.
    // 64-bit counters are compared whole: a Wine reading cut to 32 bits lies below the Linux
    // reading before it as soon as that is past 2^32.
    for (const MIB_IFROW& first : s_wineFirst->interfaces) {
        const MIB_IFROW* second = FindInterface(*s_wineSecond, first.dwIndex);
        const MIB_IFROW* before = FindInterface(*s_linuxBefore, first.dwIndex);
        const MIB_IFROW* after = FindInterface(*s_linuxAfter, first.dwIndex);
        if (!second || !before || !after)
            continue;
        const auto between = [&](std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                 std::uint64_t d) {
            const auto ab = Moved(a, b, first.counterBits);
            const auto bc = Moved(b, c, second->counterBits);
            const auto cd = Moved(c, d, first.counterBits);
            const auto ad = Moved(a, d, first.counterBits);
            return ab && bc && cd && ad && *ab + *bc + *cd == *ad;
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
    const MIB_IFROW* first = FindInterface(*s_wineFirst, *loopback);
    const MIB_IFROW* after = FindInterface(*s_linuxAfter, *loopback);
    ASSERT_TRUE(before && first && after);
    EXPECT_GE(after->dwInOctets - before->dwInOctets, kBurstBytes);
    EXPECT_GE(after->dwOutOctets - before->dwOutOctets, kBurstBytes);
    s_report << "Loopback octets between the Linux readings: in +"
             << after->dwInOctets - before->dwInOctets << ", out +"
             << after->dwOutOctets - before->dwOutOctets << " (burst " << kBurstBytes
             << " bytes of payload)\n";

    // The loopback counters are past 2^32 on Linux; Wine's must be too, not their low half.
    ASSERT_GT(before->dwInOctets, kTwoTo32)
        << "loopback's counters are not past 2^32: the push before the comparison did not run";
    ASSERT_GT(before->dwOutOctets, kTwoTo32);
    EXPECT_GT(first->dwInOctets, kTwoTo32) << "Wine's received octets were cut to 32 bits";
    EXPECT_GT(first->dwOutOctets, kTwoTo32) << "Wine's sent octets were cut to 32 bits";
    s_report << "Loopback received octets past 2^32: Linux " << before->dwInOctets << ", Wine "
             << first->dwInOctets << " (" << unsigned{first->counterBits} << "-bit), Linux "
             << after->dwInOctets << "; sent: Linux " << before->dwOutOctets << ", Wine "
             << first->dwOutOctets << ", Linux " << after->dwOutOctets << '\n';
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
