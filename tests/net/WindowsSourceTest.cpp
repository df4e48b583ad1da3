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

struct SpeedCase {
    const char* name;
    std::uint32_t dwSpeed;
    std::optional<std::uint64_t> wideSpeed; // what GetIfEntry2 would answer
    std::uint64_t expected;
    bool asksForWideSpeed;
};

// CTest names each case after what GoogleTest prints of its parameter.
void PrintTo(const SpeedCase& c, std::ostream* out) {
    *out << c.name;
}

class ConvertIfRowSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(ConvertIfRowSpeed, TakesTheWideSpeedOnlyForTheCap) {
    const SpeedCase& c = GetParam();
    std::optional<std::uint32_t> askedFor;
    const LinkSpeedLookup lookup = [&](std::uint32_t ifIndex) {
        askedFor = ifIndex;
        return c.wideSpeed;
    };

    const MIB_IFROW row = ConvertIfRow(SdkRow(17, c.dwSpeed), lookup);

    EXPECT_EQ(row.dwSpeed, c.expected);
    EXPECT_EQ(askedFor.has_value(), c.asksForWideSpeed);
    if (askedFor) {
        EXPECT_EQ(*askedFor, 17u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, ConvertIfRowSpeed,
    ::testing::Values(
        SpeedCase{"HundredMegabit", 100'000'000, std::nullopt, 100'000'000, false},
        SpeedCase{"Unknown", 0, std::nullopt, 0, false},
        SpeedCase{"JustBelowTheCap", kCap - 1, std::nullopt, kCap - 1, false},
        SpeedCase{"TenGigabitBehindTheCap", kCap, 10'000'000'000, 10'000'000'000, true},
        SpeedCase{"HundredGigabitBehindTheCap", kCap, 100'000'000'000, 100'000'000'000, true},
        SpeedCase{"WideReadingKnowsBetter", kCap, 1'000'000'000, 1'000'000'000, true},
        SpeedCase{"WideReadingFails", kCap, std::nullopt, 0, true},
        SpeedCase{"WideReadingRepeatsTheCap", kCap, kCap, 0, true},
        SpeedCase{"WideReadingAllOnes", kCap, kAllOnes, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConvertIfRow, CopiesTheReadMembersAndNothingPastTheirLengths) {
    ::MIB_IFROW sdk = SdkRow(3, 1'000'000'000);
    const std::uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    std::memcpy(sdk.bPhysAddr, mac, sizeof mac);
    sdk.dwInOctets = 0xFFFFFFF0u;
    sdk.dwOutOctets = 12345;

    const MIB_IFROW row = ConvertIfRow(sdk, nullptr);

    EXPECT_EQ(row.dwIndex, 3u);
    EXPECT_EQ(row.dwSpeed, 1'000'000'000u);
    EXPECT_EQ(row.dwInOctets, 0xFFFFFFF0u);
    EXPECT_EQ(row.dwOutOctets, 12345u);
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
