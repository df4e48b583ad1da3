#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "ScriptedAddressSource.h"
#include "traffic/TrafficUnit.h"

namespace quenmara {
namespace {

constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
constexpr std::uint64_t kMax = UINT64_MAX;

enum class Kind { Bytes, Bits };

struct NumberCase {
    Kind kind;
    std::uint64_t amount;
    const char* expected; // written with "," for thousands and "." for decimals
};

std::string Format(Kind kind, std::uint64_t amount, const TNumberFormat& format) {
    return kind == Kind::Bytes ? BytesToStr(amount, format) : BitsPerSecToStr(amount, format);
}

// The expected text under other separators: each "," of the canonical text becomes the
// thousands separator and the "." the decimal one.
std::string WithSeparators(const std::string& canonical, const TNumberFormat& format) {
    std::string text;
    for (char c : canonical) {
        if (c == ',')
            text += format.ThousandSeparator;
        else if (c == '.')
            text += format.DecimalSeparator;
        else
            text += c;
    }
    return text;
}

const NumberCase kNumberCases[] = {
    // Octets, steps of 1024. Each row's first and last amount, and the roundings inside.
    {Kind::Bytes, 0, "0.00 B"},
    {Kind::Bytes, 1, "1.00 B"},
    {Kind::Bytes, 1023, "1,023.00 B"},
    {Kind::Bytes, kKiB, "1.00 KB"},
    {Kind::Bytes, 1152, "1.13 KB"}, // exactly 1.125: the half goes up
    {Kind::Bytes, 1536, "1.50 KB"},
    {Kind::Bytes, 1034, "1.01 KB"},         // 1.009765625
    {Kind::Bytes, 1'029, "1.00 KB"},        // 1.0048828125 rounds down
    {Kind::Bytes, kMiB - 1, "1,024.00 KB"}, // rounded up, still in the KB row
    {Kind::Bytes, kMiB, "1.00 MB"},
    {Kind::Bytes, kGiB - 1, "1,024.00 MB"},
    {Kind::Bytes, kGiB, "1.00 GB"},
    {Kind::Bytes, 5 * kGiB, "5.00 GB"},
    {Kind::Bytes, std::uint64_t{1} << 32, "4.00 GB"},
    {Kind::Bytes, kTiB - 1, "1,024.00 GB"},
    {Kind::Bytes, kTiB, "1.00 TB"},
    {Kind::Bytes, kTiB + kTiB / 8, "1.13 TB"},
    {Kind::Bytes, std::uint64_t{1} << 50, "1,024.00 TB"},
    {Kind::Bytes, std::uint64_t{1} << 60, "1,048,576.00 TB"},
    {Kind::Bytes, kMax, "16,777,216.00 TB"},
    // Bits per second, steps of 1000.
    {Kind::Bits, 0, "0.00 bps"},
    {Kind::Bits, 999, "999.00 bps"},
    {Kind::Bits, 1'000, "1.00 Kbps"},
    {Kind::Bits, 1'005, "1.01 Kbps"},
    {Kind::Bits, 123'565, "123.57 Kbps"}, // a half in decimal; "%.2f" of the double says 123.56
    {Kind::Bits, 999'999, "1,000.00 Kbps"},
    {Kind::Bits, 1'000'000, "1.00 Mbps"},
    {Kind::Bits, 100'000'000, "100.00 Mbps"},
    {Kind::Bits, 999'999'999, "1,000.00 Mbps"},
    {Kind::Bits, 1'000'000'000, "1.00 Gbps"},
    {Kind::Bits, 10'000'000'000, "10.00 Gbps"},
    {Kind::Bits, 999'999'999'999, "1,000.00 Gbps"},
    {Kind::Bits, 1'000'000'000'000, "1.00 Tbps"},
    {Kind::Bits, 1'234'567'890'123'456, "1,234.57 Tbps"},
    {Kind::Bits, kMax, "18,446,744.07 Tbps"},
};

const TNumberFormat kFormats[] = {
    {",", "."},      {".", ","}, {"", "."}, {"\u00A0", ","}, // no-break space: two bytes in UTF-8
    {"'", "\u066B"}, // Arabic decimal separator: two bytes in UTF-8
};

class NumberPattern : public ::testing::TestWithParam<std::tuple<NumberCase, TNumberFormat>> {};

TEST_P(NumberPattern, GroupsByThreesAndRoundsHalfUpToTwoDecimals) {
    const auto& [c, format] = GetParam();
    EXPECT_EQ(Format(c.kind, c.amount, format), WithSeparators(c.expected, format))
        << "amount " << c.amount;
}

INSTANTIATE_TEST_SUITE_P(TrafficText, NumberPattern,
                         ::testing::Combine(::testing::ValuesIn(kNumberCases),
                                            ::testing::ValuesIn(kFormats)));

// A few texts spelled out, so that the separator substitution above is not the only witness.
TEST(NumberPattern, UsesTheGivenSeparatorsLiterally) {
    EXPECT_EQ(BytesToStr(kMiB - 1, {".", ","}), "1.024,00 KB");
    EXPECT_EQ(BytesToStr(kMiB - 1, {"", "."}), "1024.00 KB");
    EXPECT_EQ(BytesToStr(std::uint64_t{1} << 60, {"\u00A0", ","}), "1\u00A0048\u00A0576,00 TB");
    EXPECT_EQ(BitsPerSecToStr(kMax, {".", ","}), "18.446.744,07 Tbps");
}

// The quotient is taken to 18 significant digits before it is rounded to two decimals, so
// a value just below a half that is within the 18th digit of it rounds up. In the TB row
// with eight integer digits this is reachable: 10,000,000 TB + 2^37 - k octets is
// 10,000,000.125 - k / 2^40 TB.
TEST(NumberPattern, RoundsTo18SignificantDigitsBeforeTwoDecimals) {
    constexpr std::uint64_t kBase = 10'000'000 * kTiB + (std::uint64_t{1} << 37);
    struct Case {
        std::uint64_t below; // octets below the exact half
        const char* expected;
    };
    const Case cases[] = {
        {0, "10,000,000.13 TB"},  // the exact half
        {1, "10,000,000.13 TB"},  // .1249999999990905...: exactly it would be .12
        {54, "10,000,000.13 TB"}, // .1249999999508872...: the last to reach .125 at 18 digits
        {55, "10,000,000.12 TB"}, // .1249999999499777...
        {60, "10,000,000.12 TB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BytesToStr(kBase - c.below, {",", "."}), c.expected) << c.below << " below";
}

struct ActiveForCase {
    std::uint32_t seconds;
    const char* expected;
};

class ActiveForText : public ::testing::TestWithParam<ActiveForCase> {};

TEST_P(ActiveForText, IsHoursMinutesSecondsWithUnwrappedHours) {
    test::ScriptedAddressSource source;
    AddressSnapshot addresses(source);
    TTraffic traffic(MIB_IFROW{}, {}, addresses);
    traffic.ActiveFor = GetParam().seconds;

    EXPECT_EQ(GetActiveForText(traffic), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    TrafficText, ActiveForText,
    ::testing::Values(ActiveForCase{0, "00:00:00"}, ActiveForCase{59, "00:00:59"},
                      ActiveForCase{60, "00:01:00"}, ActiveForCase{3'599, "00:59:59"},
                      ActiveForCase{3'600, "01:00:00"}, ActiveForCase{3'725, "01:02:05"},
                      ActiveForCase{86'400, "24:00:00"}, ActiveForCase{359'999, "99:59:59"},
                      ActiveForCase{360'000, "100:00:00"},
                      ActiveForCase{UINT32_MAX, "1193046:28:15"}));

} // namespace
} // namespace quenmara
