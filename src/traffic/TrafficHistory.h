#pragma once

// What one adapter moved over time: the last minute second by second and the last hour
// minute by minute, in fixed rings so that thousands of adapters cost a few KB each.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenmara {

// Octets per second received (in) and sent (out).
struct TrafficRate {
    std::uint64_t in = 0;
    std::uint64_t out = 0;

    friend bool operator==(const TrafficRate&, const TrafficRate&) = default;
};

// One point of a span: the mean and the largest per-second amount of the samples it covers.
// A second covers one sample, so both are that sample.
struct HistoryPoint {
    TrafficRate average;
    TrafficRate peak;
    std::uint32_t samples = 0;
};

enum class HistorySpan {
    LastMinute, // one point per sample, the last 60
    LastHour,   // one point per 60 samples, the last 60 with the minute being filled last
};

class TrafficHistory {
public:
    static constexpr std::size_t kSeconds = 60;
    static constexpr std::uint32_t kSamplesPerMinute = 60;
    static constexpr std::size_t kMinutes = 60;

    // Adds one counted sample: the octets received and sent since the previous one.
    // Constant time; never allocates.
    void AddSample(std::uint64_t inOctets, std::uint64_t outOctets);
    // Forgets every sample.
    void Clear();

    // How many points the span holds now: up to 60 in either span.
    std::size_t count(HistorySpan span) const;
    // The i-th point of the span, oldest first; i must be below count(span). In the hour,
    // the last point is the minute being filled, with 1 to 60 samples.
    HistoryPoint point(HistorySpan span, std::size_t i) const;
    // The largest per-second amount in each direction over the whole span; 0 when empty.
    TrafficRate peak(HistorySpan span) const;
    // The newest sample, or 0 in both directions when there is none.
    TrafficRate latest() const;

private:
    // A 128-bit sum of up to 60 amounts below 2^64, so a minute of any amounts adds up
    // exactly; the high half stays below the number of amounts added.
    struct Sum {
        std::uint64_t low = 0;
        std::uint64_t high = 0;

        void add(std::uint64_t amount);
        // The sum divided by count, truncated; count must be above high.
        std::uint64_t dividedBy(std::uint32_t count) const;
    };

    // The minute being filled. It holds 1 to 60 samples once anything was added: a full
    // minute is moved into the ring only when the next sample arrives, so the hour's newest
    // point never goes empty at a minute's turn.
    struct OpenMinute {
        Sum in;
        Sum out;
        TrafficRate peak;
        std::uint32_t samples = 0;
    };

    struct ClosedMinute {
        TrafficRate average;
        TrafficRate peak;
    };

    // The ring keeps one minute fewer than the span: the open minute is the span's last.
    static constexpr std::size_t kClosedMinutes = kMinutes - 1;

    // What every sample touches comes first, next to the record's own figures, so that a poll
    // over thousands of records misses the cache as little as it can.
    OpenMinute m_open;
    std::uint32_t m_secondNext = 0; // where the next sample goes
    std::uint32_t m_secondCount = 0;
    std::uint32_t m_minuteNext = 0; // where the next closed minute goes
    std::uint32_t m_minuteCount = 0;
    std::array<TrafficRate, kSeconds> m_seconds{};
    std::array<ClosedMinute, kClosedMinutes> m_minutes{};
};

} // namespace quenmara
