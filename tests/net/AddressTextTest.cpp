#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "net/IPHelper.h"

namespace quenmara {
namespace {

struct MacCase {
    const char* name;
    std::array<std::uint8_t, kMaxPhysAddrBytes> bytes;
    std::int32_t validBytes;
    std::string expected;
};

void PrintTo(const MacCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatMacAddressCases : public testing::TestWithParam<MacCase> {};

TEST_P(FormatMacAddressCases, GivesText) {
    const MacCase& c = GetParam();
    EXPECT_EQ(FormatMacAddress(c.bytes, c.validBytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AddressText, FormatMacAddressCases,
    testing::Values(
        MacCase{
            "SixBytes", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0xff, 0xff}, 6, "00-1A-2B-3C-4D-5E"},
        // No valid bytes reads as the all-zero address, whatever the array holds.
        MacCase{
            "NoBytes", {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}, 0, "00-00-00-00-00-00"},
        MacCase{"OneByte", {0x0a, 0xff}, 1, "0A"}, MacCase{"NegativeCount", {0x0a, 0x0b}, -1, ""},
        MacCase{"EightBytes",
                {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
                8,
                "01-23-45-67-89-AB-CD-EF"},
        // The row holds 8 bytes; a larger count must not read past them.
        MacCase{"CountAboveEight",
                {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
                9,
                "01-23-45-67-89-AB-CD-EF"},
        MacCase{
            "HugeCount", {0xa0, 0, 0, 0, 0, 0, 0, 0x0f}, 0x7fffffff, "A0-00-00-00-00-00-00-0F"}),
    [](const testing::TestParamInfo<MacCase>& info) { return info.param.name; });

struct IPv4Case {
    const char* name;
    std::array<std::uint8_t, 4> octets; // in dotted order, first octet first
    std::string expected;
};

void PrintTo(const IPv4Case& c, std::ostream* os) {
    *os << c.name;
}

class FormatIPv4AddressCases : public testing::TestWithParam<IPv4Case> {};

TEST_P(FormatIPv4AddressCases, GivesTextAndDottedOrderKey) {
    const IPv4Case& c = GetParam();
    // The row keeps the first octet in the lowest 8 bits, whatever the host's byte order.
    const std::uint32_t addr = c.octets[0] | c.octets[1] << 8 | c.octets[2] << 16 |
                               static_cast<std::uint32_t>(c.octets[3]) << 24;
    EXPECT_EQ(FormatIPv4Address(addr), c.expected);
    // The key reads the octets the other way round: first octet most significant.
    EXPECT_EQ(DottedOrderKey(addr), static_cast<std::uint32_t>(c.octets[0]) << 24 |
                                        c.octets[1] << 16 | c.octets[2] << 8 | c.octets[3]);
}

INSTANTIATE_TEST_SUITE_P(
    AddressText, FormatIPv4AddressCases,
    testing::Values(IPv4Case{"Zero", {0, 0, 0, 0}, "  0.  0.  0.  0"},
                    IPv4Case{"AllOnes", {255, 255, 255, 255}, "255.255.255.255"},
                    IPv4Case{"Loopback", {127, 0, 0, 1}, "127.  0.  0.  1"},
                    IPv4Case{"Private", {192, 168, 1, 10}, "192.168.  1. 10"},
                    IPv4Case{"TwoDigitOctets", {10, 20, 30, 99}, " 10. 20. 30. 99"},
                    IPv4Case{"EveryOctetDifferent", {9, 128, 7, 254}, "  9.128.  7.254"}),
    [](const testing::TestParamInfo<IPv4Case>& info) { return info.param.name; });

} // namespace
} // namespace quenmara
