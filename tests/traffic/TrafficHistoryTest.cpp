#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "traffic/TrafficHistory.h"

namespace quenmara {

void PrintTo(const TrafficRate& rate, std::ostream* os) {
    *os << "{in " << rate.in << ", out " << rate.out << "}";
}

namespace {

constexpr auto kMinute = HistorySpan::LastMinute;
constexpr auto kHour = HistorySpan::LastHour;

// Amounts that rise and fall irregularly, so that a peak can leave a span while smaller
// amounts stay in it, and in and out differ.
TrafficRate sampleNumber(std::size_t k) {
    return {k * 7919 % 1000, k * 104'729 % 997 + 5};
}

// What a span must hold after feeding the first n of those samples, worked out from the
// whole series without rings: the last 60 samples, and the series cut into minutes of 60
// from the first sample with the last minute possibly short, of which the last 60.
struct Expected {
    std::vector<HistoryPoint> seconds;
    std::vector<HistoryPoint> minutes;
};

Expected expectedAfter(std::size_t n) {
    std::vector<TrafficRate> all;
    for (std::size_t k = 1; k <= n; ++k)
        all.push_back(sampleNumber(k));
    Expected expected;
    for (std::size_t k = n > 60 ? n - 60 : 0; k < n; ++k)
        expected.seconds.push_back({all[k], all[k], 1});
    for (std::size_t first = 0; first < n; first += 60) {
        const std::size_t last = std::min(first + 60, n);
        HistoryPoint minute;
        std::uint64_t in = 0;
        std::uint64_t out = 0;
        for (std::size_t k = first; k < last; ++k) {
            in += all[k].in;
            out += all[k].out;
            minute.peak.in = std::max(minute.peak.in, all[k].in);
            minute.peak.out = std::max(minute.peak.out, all[k].out);
        }
        minute.samples = static_cast<std::uint32_t>(last - first);
        minute.average = {in / minute.samples, out / minute.samples};
        expected.minutes.push_back(minute);
    }
    if (expected.minutes.size() > 60)
        expected.minutes.erase(expected.minutes.begin(), expected.minutes.end() - 60);
    return expected;
}

TrafficRate peakOf(const std::vector<HistoryPoint>& points) {
    TrafficRate peak;
    for (const HistoryPoint& p : points) {
        peak.in = std::max(peak.in, p.peak.in);
        peak.out = std::max(peak.out, p.peak.out);
    }
    return peak;
}

void expectSpan(const TrafficHistory& history, HistorySpan span,
                const std::vector<HistoryPoint>& expected) {
    ASSERT_EQ(history.count(span), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const HistoryPoint got = history.point(span, i);
        EXPECT_EQ(got.average, expected[i].average) << "point " << i;
        EXPECT_EQ(got.peak, expected[i].peak) << "point " << i;
        EXPECT_EQ(got.samples, expected[i].samples) << "point " << i;
    }
    EXPECT_EQ(history.peak(span), peakOf(expected));
}

// ---- Both rings, before, at and past every wrap -----------------------------------------

class HistoryAfterSamples : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HistoryAfterSamples, HoldsTheLastMinuteAndTheLastHour) {
    const std::size_t n = GetParam();
    TrafficHistory history;
    for (std::size_t k = 1; k <= n; ++k)
        history.AddSample(sampleNumber(k).in, sampleNumber(k).out);

    const Expected expected = expectedAfter(n);
    expectSpan(history, kMinute, expected.seconds);
    expectSpan(history, kHour, expected.minutes);
    EXPECT_EQ(history.latest(), n == 0 ? TrafficRate{} : sampleNumber(n));
}

// 60 samples fill the seconds; 3,600 fill the hour exactly (59 closed minutes and a full
// open one); the 3,601st starts a minute and drops the oldest; several laps past that.
INSTANTIATE_TEST_SUITE_P(TrafficHistory, HistoryAfterSamples,
                         ::testing::Values(0, 1, 59, 60, 61, 119, 120, 121, 599, 3'540, 3'599,
                                           3'600, 3'601, 3'660, 3'661, 7'259, 10'000),
                         [](const auto& info) { return "n" + std::to_string(info.param); });

// ---- The minute roll-up ------------------------------------------------------------------

TEST(TrafficHistory, MinuteAveragesTruncateAndKeepTheirPeak) {
    TrafficHistory history;
    for (std::uint64_t k = 0; k < 60; ++k)
        history.AddSample(k, 1'000 - k); // in sums to 1,770 (29.5 a second), out to 58,230

    // A full minute is still the open one: it stays the hour's newest point.
    ASSERT_EQ(history.count(kHour), 1u);
    HistoryPoint open = history.point(kHour, 0);
    EXPECT_EQ(open.samples, 60u);
    EXPECT_EQ(open.average, (TrafficRate{29, 970}));
    EXPECT_EQ(open.peak, (TrafficRate{59, 1'000}));

    history.AddSample(5, 6);
    ASSERT_EQ(history.count(kHour), 2u);
    const HistoryPoint closed = history.point(kHour, 0);
    EXPECT_EQ(closed.samples, 60u);
    EXPECT_EQ(closed.average, (TrafficRate{29, 970}));
    EXPECT_EQ(closed.peak, (TrafficRate{59, 1'000}));
    open = history.point(kHour, 1);
    EXPECT_EQ(open.samples, 1u);
    EXPECT_EQ(open.average, (TrafficRate{5, 6}));
    EXPECT_EQ(open.peak, (TrafficRate{5, 6}));
    EXPECT_EQ(history.peak(kHour), (TrafficRate{59, 1'000}));
}

// A silent second is a sample: it lowers the minute's average, unlike the record's average
// over seconds with traffic.
TEST(TrafficHistory, SilentSecondsCountInTheMinuteAverage) {
    TrafficHistory history;
    history.AddSample(6'000, 0);
    for (int k = 1; k < 60; ++k)
        history.AddSample(0, 0);
    EXPECT_EQ(history.point(kHour, 0).average, (TrafficRate{100, 0}));
}

// ---- Amounts beyond 32 bits --------------------------------------------------------------

TEST(TrafficHistory, KeepsAmountsAbove32BitsWhole) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t kFiveGiB = 5ull << 30;
    TrafficHistory history;
    // A minute whose sum is far beyond 64 bits: alternately 2^64 - 1 and 2^64 - 3 received
    // averages 2^64 - 2 exactly; sent holds amounts just above 2^32.
    for (int k = 0; k < 60; ++k)
        history.AddSample(k % 2 == 0 ? kMax : kMax - 2, kFiveGiB + static_cast<std::uint64_t>(k));

    EXPECT_EQ(history.latest(), (TrafficRate{kMax - 2, kFiveGiB + 59}));
    EXPECT_EQ(history.point(kMinute, 0).average, (TrafficRate{kMax, kFiveGiB}));
    const HistoryPoint minute = history.point(kHour, 0);
    EXPECT_EQ(minute.average, (TrafficRate{kMax - 1, kFiveGiB + 29}));
    EXPECT_EQ(minute.peak, (TrafficRate{kMax, kFiveGiB + 59}));

    history.AddSample(1ull << 32, 0); // closes the minute through the same division
    EXPECT_EQ(history.point(kHour, 0).average, (TrafficRate{kMax - 1, kFiveGiB + 29}));
    EXPECT_EQ(history.point(kHour, 1).average, (TrafficRate{1ull << 32, 0}));
}

// ---- Clear -------------------------------------------------------------------------------

TEST(TrafficHistory, ClearForgetsEverySampleAndPeak) {
    TrafficHistory history;
    for (std::size_t k = 1; k <= 250; ++k)
        history.AddSample(1'000'000 + k, 2'000'000 + k);
    history.Clear();

    EXPECT_EQ(history.count(kMinute), 0u);
    EXPECT_EQ(history.count(kHour), 0u);
    EXPECT_EQ(history.peak(kMinute), TrafficRate{});
    EXPECT_EQ(history.peak(kHour), TrafficRate{});
    EXPECT_EQ(history.latest(), TrafficRate{});

    // What comes after starts afresh: no earlier second or minute shows through.
    history.AddSample(7, 8);
    expectSpan(history, kMinute, {{{7, 8}, {7, 8}, 1}});
    expectSpan(history, kHour, {{{7, 8}, {7, 8}, 1}});
}

} // namespace
} // namespace quenmara
