/*
 * Keeps one adapter's traffic in two fixed rings: each AddSample writes a second slot and adds to
 * the open minute, which is turned into an average and peak in the minute ring only when the next
 * minute's first sample arrives. The readers rebuild oldest-first order from each ring's
 * next-write index and count, and serve the open minute as the hour's newest point.
 */
#include "traffic/TrafficHistory.h"

#include <algorithm>
#include <cassert>

namespace quenmara {

namespace {

// Each direction is compared on its own, so the in and out of a peak may come from different
// samples.
TrafficRate larger(const TrafficRate& a, const TrafficRate& b) {
    return {std::max(a.in, b.in), std::max(a.out, b.out)};
}

} // namespace

// A carry shows as low ending below amount after the unsigned wrap: low 2^64-1 plus 2 leaves 1.
void TrafficHistory::Sum::add(std::uint64_t amount) {
    low += amount;
    if (low < amount)
        ++high;
}

std::uint64_t TrafficHistory::Sum::dividedBy(std::uint32_t count) const {
    // Long division in 32-bit digits: each partial remainder is below count, so shifting it
    // up by 32 bits still fits 64, and high < count keeps the quotient within 64 bits.
    constexpr std::uint64_t kDigitMask = 0xffff'ffff;
    std::uint64_t remainder = high;
    std::uint64_t part = remainder << 32 | low >> 32;
    const std::uint64_t upper = part / count;
    remainder = part % count;
    part = remainder << 32 | (low & kDigitMask);
    return upper << 32 | part / count;
}

void TrafficHistory::AddSample(std::uint64_t inOctets, std::uint64_t outOctets) {
    const TrafficRate sample{inOctets, outOctets};
    m_seconds[m_secondNext] = sample;
    m_secondNext = (m_secondNext + 1) % kSeconds;
    m_secondCount = std::min<std::uint32_t>(m_secondCount + 1, kSeconds);

    // Checked before the new sample is added, so the 61st sample closes the first 60 and then
    // opens the next minute with itself.
    if (m_open.samples == kSamplesPerMinute) {
        m_minutes[m_minuteNext] = {
            {m_open.in.dividedBy(m_open.samples), m_open.out.dividedBy(m_open.samples)},
            m_open.peak};
        m_minuteNext = (m_minuteNext + 1) % kClosedMinutes;
        m_minuteCount = std::min<std::uint32_t>(m_minuteCount + 1, kClosedMinutes);
        m_open = {};
    }
    m_open.in.add(inOctets);
    m_open.out.add(outOctets);
    m_open.peak = larger(m_open.peak, sample);
    ++m_open.samples;
}

void TrafficHistory::Clear() {
    *this = TrafficHistory{};
}

std::size_t TrafficHistory::count(HistorySpan span) const {
    if (span == HistorySpan::LastMinute)
        return m_secondCount;
    // Up to 59 closed minutes plus the open one give at most 60 points, and 0 only before any
    // sample.
    return m_minuteCount + (m_open.samples != 0 ? 1 : 0);
}

HistoryPoint TrafficHistory::point(HistorySpan span, std::size_t i) const {
    assert(i < count(span));
    // With next 5 and 60 held, i 0 maps to slot 5, the slot written next.
    if (span == HistorySpan::LastMinute) {
        // The oldest of the held seconds sits count places behind the next write.
        const TrafficRate& second =
            m_seconds[(m_secondNext + kSeconds - m_secondCount + i) % kSeconds];
        return {second, second, 1};
    }
    // Index m_minuteCount is one past the closed minutes, so it names the open minute.
    if (i == m_minuteCount) {
        return {{m_open.in.dividedBy(m_open.samples), m_open.out.dividedBy(m_open.samples)},
                m_open.peak,
                m_open.samples};
    }
    const ClosedMinute& minute =
        m_minutes[(m_minuteNext + kClosedMinutes - m_minuteCount + i) % kClosedMinutes];
    return {minute.average, minute.peak, kSamplesPerMinute};
}

TrafficRate TrafficHistory::peak(HistorySpan span) const {
    TrafficRate result;
    if (span == HistorySpan::LastMinute) {
        // Slots not yet written hold 0, which never raises a peak.
        for (const TrafficRate& second : m_seconds)
            result = larger(result, second);
        return result;
    }
    // Minute slots not yet written hold 0, so the whole array can be scanned before it fills.
    for (const ClosedMinute& minute : m_minutes)
        result = larger(result, minute.peak);
    return larger(result, m_open.peak);
}

TrafficRate TrafficHistory::latest() const {
    if (m_secondCount == 0)
        return {};
    // Adding kSeconds keeps the index from going below zero when m_secondNext is 0, which gives
    // slot 59.
    return m_seconds[(m_secondNext + kSeconds - 1) % kSeconds];
}

} // namespace quenmara
