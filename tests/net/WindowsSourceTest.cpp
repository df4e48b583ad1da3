// The conversion of the SDK's rows into the portable ones.

#include <winsock2.h>
#include <ws2tcpip.h>
// After the Winsock headers, which have to come before anything that includes windows.h.
#include <iphlpapi.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "net/IPHelper.h"
#include "net/windows/WindowsSource.h"

namespace quenmara {
namespace {

constexpr std::uint32_t kCap = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();

::MIB_IFROW SdkRow(std::uint32_t index, std::uint32_t speed) {
    ::MIB_IFROW row;
    // Junk everywhere, so that a field the conversion forgets, or a byte it copies past a
    // length, shows.
    std::memset(&row, 0xCC, sizeof row);
    row.dwIndex = index;
    row.dwSpeed = speed;
    row.dwPhysAddrLen = 6;
    row.dwDescrLen = 5;
    std::memcpy(row.bDescr, "eth0", 5);
    return row;
}

// One GetIfTable row and what GetIfTable2 said of the same interface, if anything.
struct ConversionCase {
    const char* name;
    std::uint32_t dwSpeed;
    std::uint32_t dwInOctets; // GetIfTable's 32-bit counters
    std::uint32_t dwOutOctets;
    std::optional<WideIfReading> wide;
    std::uint64_t speed; // what the row must hold
    std::uint64_t inOctets;
    std::uint64_t outOctets;
    std::uint8_t counterBits;
};

// CTest names each case after what GoogleTest prints of its parameter.
void PrintTo(const ConversionCase& c, std::ostream* out) {
    *out << c.name;
}

class ConvertIfRowCases : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertIfRowCases, TakesCountersAndSpeedFromTheWideReading) {
    const ConversionCase& c = GetParam();
    ::MIB_IFROW sdk = SdkRow(17, c.dwSpeed);
    sdk.dwInOctets = c.dwInOctets;
    sdk.dwOutOctets = c.dwOutOctets;

    const MIB_IFROW row = ConvertIfRow(sdk, c.wide ? &*c.wide : nullptr);

    EXPECT_EQ(row.dwSpeed, c.speed);
    EXPECT_EQ(row.dwInOctets, c.inOctets);
    EXPECT_EQ(row.dwOutOctets, c.outOctets);
    EXPECT_EQ(row.counterBits, c.counterBits);
}

constexpr std::uint64_t kFiveGiB = 5ull << 30;

INSTANTIATE_TEST_SUITE_P(
    Rows, ConvertIfRowCases,
    ::testing::Values(
        // GetIfTable2 gave nothing for the interface: the 32-bit counters, marked as wrapping.
        ConversionCase{"NoWideReading", 100'000'000, 0xFFFFFFF0u, 12345, std::nullopt, 100'000'000,
                       0xFFFFFFF0u, 12345, 32},
        // Past 2^32 the 32-bit row holds only the low half; the wide counters are whole.
        ConversionCase{"WideCountersPastTwoTo32", 1'000'000'000,
                       static_cast<std::uint32_t>(kFiveGiB + 7), 9,
                       WideIfReading{kFiveGiB + 7, (1ull << 32) + 9, 1'000'000'000}, 1'000'000'000,
                       kFiveGiB + 7, (1ull << 32) + 9, 64},
        ConversionCase{"WideCountersAtTheTop", 0, kCap, kCap, WideIfReading{kAllOnes, kAllOnes, 0},
                       0, kAllOnes, kAllOnes, 64},
        ConversionCase{"WideCountersBelowTwoTo32", 0, 10, 20, WideIfReading{10, 20, 0}, 0, 10, 20,
                       64},
        // The speed: the 32-bit field unless it holds its cap, then the wide one if it knows.
        ConversionCase{"JustBelowTheCap", kCap - 1, 0, 0, WideIfReading{0, 0, 1'000'000'000},
                       kCap - 1, 0, 0, 64},
        ConversionCase{"TenGigabitBehindTheCap", kCap, 0, 0, WideIfReading{0, 0, 10'000'000'000},
                       10'000'000'000, 0, 0, 64},
        ConversionCase{"HundredGigabitBehindTheCap", kCap, 0, 0,
                       WideIfReading{0, 0, 100'000'000'000}, 100'000'000'000, 0, 0, 64},
        ConversionCase{"WideReadingKnowsBetter", kCap, 0, 0, WideIfReading{0, 0, 1'000'000'000},
                       1'000'000'000, 0, 0, 64},
        ConversionCase{"CapWithoutWideReading", kCap, 0, 0, std::nullopt, 0, 0, 0, 32},
        ConversionCase{"WideReadingRepeatsTheCap", kCap, 0, 0, WideIfReading{0, 0, kCap}, 0, 0, 0,
                       64},
        ConversionCase{"WideReadingAllOnes", kCap, 0, 0, WideIfReading{0, 0, kAllOnes}, 0, 0, 0,
                       64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertIfRow, CopiesTheReadMembersAndNothingPastTheirLengths) {
    ::MIB_IFROW sdk = SdkRow(3, 1'000'000'000);
    const std::uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(sdk.bPhysAddr, mac, sizeof mac);

    const MIB_IFROW row = ConvertIfRow(sdk, nullptr);

    EXPECT_EQ(row.dwIndex, 3u);
    EXPECT_EQ(row.dwSpeed, 1'000'000'000u);
    EXPECT_EQ(FormatMacAddress(row.bPhysAddr, static_cast<std::int32_t>(row.dwPhysAddrLen)),
              "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(row.bPhysAddr[6], 0);
    EXPECT_EQ(row.bPhysAddr[7], 0);
    EXPECT_EQ(row.dwDescrLen, 5u);
    EXPECT_STREQ(row.bDescr.data(), "eth0");
    EXPECT_EQ(row.bDescr[5], 0);
}

TEST(ConvertIfRow, CutsLengthsBeyondTheArraysToFit) {
    ::MIB_IFROW sdk = SdkRow(4, 0);
    sdk.dwPhysAddrLen = 20;
    sdk.dwDescrLen = 4000;

    const MIB_IFROW row = ConvertIfRow(sdk, nullptr);

    EXPECT_EQ(row.dwPhysAddrLen, kMaxPhysAddrBytes);
    EXPECT_EQ(row.dwDescrLen, kMaxDescrBytes);
}

TEST(ConvertIpAddrRow, KeepsTheFirstOctetInTheLowestByte) {
    ::MIB_IPADDRROW sdk{};
    ASSERT_EQ(inet_pton(AF_INET, "192.168.1.10", &sdk.dwAddr), 1);
    sdk.dwIndex = 9;
    ASSERT_EQ(inet_pton(AF_INET, "255.255.255.0", &sdk.dwMask), 1);

    const MIB_IPADDRROW row = ConvertIpAddrRow(sdk);

    EXPECT_EQ(FormatIPv4Address(row.dwAddr), "192.168.  1. 10");
    EXPECT_EQ(row.dwIndex, 9u);
    EXPECT_EQ(FormatIPv4Address(row.dwMask), "255.255.255.  0");
}

} // namespace
} // namespace quenmara
