#include "traffic/TrafficUnit.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "net/IPHelper.h"

namespace quenmara {

namespace {

constexpr const char* kAddressNotFound = "!not_found!";

std::string addressText(std::optional<std::uint32_t> address) {
    return address ? FormatIPv4Address(*address) : std::string(kAddressNotFound);
}

// Bytes 0 to 32 are blanks and control characters. Compared as unsigned so that the bytes of
// a UTF-8 sequence (128 and above) are never taken for blanks.
bool isBlankByte(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The description text of row, trimmed of blanks and control characters. Sources disagree on
// whether dwDescrLen counts the terminating zero (Windows does, Wine does not), so the text
// runs to the first zero byte within the reported length, whichever way it was counted. A
// length beyond the array is cut to the array, so the view never leaves the row.
std::string_view descriptionOf(const MIB_IFROW& row) {
    const std::size_t length = std::min<std::size_t>(row.dwDescrLen, row.bDescr.size());
    const std::string_view counted(row.bDescr.data(), length);
    const std::size_t begin =
        std::find_if_not(counted.begin(), counted.end(), isBlankByte) - counted.begin();
    std::string_view text = counted.substr(begin);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && isBlankByte(text.back()))
        text.remove_suffix(1);
    return text;
}

// The count is taken as a signed 32-bit number: a corrupt count of 2^31 or more reads as
// negative and gives empty text, anything above the 8 bytes held reads as 8.
std::int32_t macByteCount(const MIB_IFROW& row) {
    return std::min<std::int32_t>(static_cast<std::int32_t>(row.dwPhysAddrLen),
                                  static_cast<std::int32_t>(kMaxPhysAddrBytes));
}

std::string macAddressOf(const MIB_IFROW& row) {
    return FormatMacAddress(std::span<const std::uint8_t, kMaxPhysAddrBytes>(row.bPhysAddr),
                            macByteCount(row));
}

// The exact decimal value of amount / divisor: integer digits followed by fraction digits.
struct DecimalDigits {
    std::string digits;
    std::size_t integerLength = 0;
};

DecimalDigits divideExactly(std::uint64_t amount, std::uint64_t divisor) {
    DecimalDigits value;
    value.digits = std::to_string(amount / divisor);
    value.integerLength = value.digits.size();
    // Every divisor is a power of 2 or of 10, so the expansion ends. The remainder stays below
    // the divisor (at most 2^40), so ten times it fits 64 bits.
    for (std::uint64_t remainder = amount % divisor; remainder != 0; remainder %= divisor) {
        remainder *= 10;
        value.digits += static_cast<char>('0' + remainder / divisor);
    }
    return value;
}

// Keeps the first keep digits, rounding halves up. A carry out of the leading digit adds a
// digit in front; digits cut from the integer part become zeros.
void roundHalfUp(DecimalDigits& value, std::size_t keep) {
    if (value.digits.size() <= keep)
        return;
    const bool up = value.digits[keep] >= '5';
    value.digits.resize(keep);
    if (up) {
        std::size_t i = keep;
        for (; i > 0; --i) {
            if (value.digits[i - 1] != '9') {
                ++value.digits[i - 1];
                break;
            }
            value.digits[i - 1] = '0';
        }
        if (i == 0) {
            value.digits.insert(value.digits.begin(), '1');
            ++value.integerLength;
        }
    }
    if (value.digits.size() < value.integerLength)
        value.digits.resize(value.integerLength, '0');
}

// "#,##0.00 unit" of amount / divisor. The quotient is first taken to 18 significant digits
// and only then to two decimals, both with halves rounded up; all of it in decimal digits,
// since a binary double cannot hold the quotient exactly.
std::string formatQuotient(std::uint64_t amount, std::uint64_t divisor, const char* unit,
                           const TNumberFormat& format) {
    constexpr std::size_t kSignificantDigits = 18;
    constexpr std::size_t kDecimals = 2;

    DecimalDigits value = divideExactly(amount, divisor);
    const std::size_t firstNonZero = value.digits.find_first_not_of('0');
    if (firstNonZero != std::string::npos)
        roundHalfUp(value, firstNonZero + kSignificantDigits);
    roundHalfUp(value, value.integerLength + kDecimals);
    value.digits.resize(value.integerLength + kDecimals, '0');

    std::string text;
    for (std::size_t i = 0; i < value.integerLength; ++i) {
        if (i != 0 && (value.integerLength - i) % 3 == 0)
            text += format.ThousandSeparator;
        text += value.digits[i];
    }
    text += format.DecimalSeparator;
    text.append(value.digits, value.integerLength, kDecimals);
    text += ' ';
    text += unit;
    return text;
}

struct UnitStep {
    std::uint64_t divisor;
    const char* unit;
};

// The row is the largest whose divisor the amount reaches, chosen on the amount before any
// rounding: 1,048,575 octets stay in the KB row as "1,024.00 KB".
std::string formatInUnits(std::uint64_t amount, std::span<const UnitStep> steps,
                          const TNumberFormat& format) {
    auto step = steps.begin();
    while (std::next(step) != steps.end() && amount >= std::next(step)->divisor)
        ++step;
    return formatQuotient(amount, step->divisor, step->unit, format);
}

} // namespace

AddressSnapshot::AddressSnapshot(const TMibIPAddrArray* table) : m_read(true) {
    if (table)
        Take(*table);
}

void AddressSnapshot::Take(const TMibIPAddrArray& table) {
    m_available = true;
    for (const MIB_IPADDRROW& row : table) {
        const auto [it, inserted] = m_lowestAddr.try_emplace(row.dwIndex, row.dwAddr);
        if (!inserted && DottedOrderKey(row.dwAddr) < DottedOrderKey(it->second))
            it->second = row.dwAddr;
    }
}

bool AddressSnapshot::Available() {
    if (!m_read) {
        m_read = true;
        TMibIPAddrArray table;
        if (m_source && m_source->ReadAddressTable(table))
            Take(table);
    }
    return m_available;
}

std::optional<std::uint32_t> AddressSnapshot::LowestAddress(std::uint32_t ifIndex) {
    if (!Available())
        return std::nullopt;
    const auto it = m_lowestAddr.find(ifIndex);
    if (it == m_lowestAddr.end())
        return std::nullopt;
    return it->second;
}

std::string AddressSnapshot::FindIPAddress(std::uint32_t ifIndex) {
    return addressText(LowestAddress(ifIndex));
}

TTraffic::TTraffic(const MIB_IFROW& row, const TTrafficNotify& onNewAdapter,
                   AddressSnapshot& addresses)
    : MACAddress(macAddressOf(row)), IfIndex(row.dwIndex), LastInOctets(row.dwInOctets),
      AdapterDescription(descriptionOf(row)), LastOutOctets(row.dwOutOctets),
      StartedAt(std::chrono::system_clock::now()), Speed(row.dwSpeed),
      m_address(addresses.LowestAddress(row.dwIndex)), m_physAddr(row.bPhysAddr),
      m_physAddrLen(row.dwPhysAddrLen), m_counterBits(row.counterBits) {
    IPAddress = addressText(m_address);
    // Last, so that the listener sees a finished record.
    if (onNewAdapter)
        onNewAdapter(*this);
}

bool TTraffic::UpdateIdentity(const MIB_IFROW& row, AddressSnapshot& addresses) {
    bool changed = false;
    if (const std::string_view description = descriptionOf(row);
        description != AdapterDescription) {
        AdapterDescription = description;
        changed = true;
    }
    // Compared as bytes: formatting the text for every adapter at every poll would cost an
    // allocation each.
    if (row.bPhysAddr != m_physAddr || row.dwPhysAddrLen != m_physAddrLen) {
        m_physAddr = row.bPhysAddr;
        m_physAddrLen = row.dwPhysAddrLen;
        if (std::string mac = macAddressOf(row); mac != MACAddress) {
            MACAddress = std::move(mac);
            changed = true;
        }
    }
    if (!addresses.Available())
        return changed;
    if (const std::optional<std::uint32_t> address = addresses.LowestAddress(row.dwIndex);
        address != m_address) {
        m_address = address;
        IPAddress = addressText(address);
        changed = true;
    }
    return changed;
}

namespace {

// The octets that passed between two readings of a counter of the given width. A 32-bit
// counter below its last reading wrapped, so the unsigned difference modulo 2^32 is right. A
// 64-bit counter does not wrap in practice (2^64 octets is 146 years at 400 Gbit/s), so one
// below its last reading started again: what passed cannot be known, and nothing is counted
// rather than inventing up to 2^64 octets.
std::uint64_t octetsBetween(std::uint64_t last, std::uint64_t reading, unsigned counterBits) {
    if (counterBits == 32)
        return static_cast<std::uint32_t>(reading - last);
    return reading >= last ? reading - last : 0;
}

// One direction of a counted sample.
void countSample(std::uint64_t passed, std::uint64_t& perSec, std::uint64_t& total,
                 std::uint32_t& samples, std::uint64_t& peak, std::uint64_t& average) {
    perSec = passed;
    total += passed;
    if (passed != 0)
        ++samples;
    peak = std::max(peak, passed);
    average = samples != 0 ? total / samples : 0;
}

} // namespace

void TTraffic::UpdateCounters(std::uint64_t inOctets, std::uint64_t outOctets, std::uint64_t speed,
                              unsigned counterBits) {
    ++ActiveFor;
    if (!Connected)
        return;
    // Readings from counters of another width than the last ones cannot be compared (the
    // source fell back to 32-bit counters, or came back from them): start from these.
    const bool comparable = counterBits == m_counterBits;
    const std::uint64_t passedIn =
        comparable ? octetsBetween(LastInOctets, inOctets, counterBits) : 0;
    const std::uint64_t passedOut =
        comparable ? octetsBetween(LastOutOctets, outOctets, counterBits) : 0;
    LastInOctets = inOctets;
    LastOutOctets = outOctets;
    m_counterBits = counterBits;
    if (!Running) {
        // Followed poll by poll, so that neither a wrap nor a restart during a long freeze
        // loses what passed around it.
        m_frozenIn += passedIn;
        m_frozenOut += passedOut;
        return;
    }
    Speed = speed;
    countSample(std::exchange(m_frozenIn, 0) + passedIn, OctInSec, TotalIn, InSamples, PeakInSec,
                AvgInSec);
    countSample(std::exchange(m_frozenOut, 0) + passedOut, OctOutSec, TotalOut, OutSamples,
                PeakOutSec, AvgOutSec);
    // One point per counted sample: a freeze goes in as the one sample that ends it.
    History.AddSample(OctInSec, OctOutSec);
}

void TTraffic::MissSample() {
    ++ActiveFor;
}

void TTraffic::ClearCounters() {
    StartedAt = std::chrono::system_clock::now();
    ActiveFor = 0;
    InSamples = 0;
    OutSamples = 0;
    TotalIn = 0;
    TotalOut = 0;
    OctInSec = 0;
    OctOutSec = 0;
    PeakInSec = 0;
    PeakOutSec = 0;
    History.Clear();
    // What passed during a freeze belongs to the statistics just cleared.
    m_frozenIn = 0;
    m_frozenOut = 0;
    // The last readings stay, so the next sample is one poll's traffic. The averages stay
    // too and show their old values until the next counted sample recomputes them.
}

void TTraffic::Freeze() {
    Running = false;
    if (OnFreeze)
        OnFreeze(*this);
}

void TTraffic::UnFreeze() {
    Running = true;
    if (OnUnFreeze)
        OnUnFreeze(*this);
}

void TTraffic::MarkDisconnected() {
    Connected = false;
    Running = false;
}

std::string BytesToStr(std::uint64_t octets, const TNumberFormat& format) {
    static constexpr std::array<UnitStep, 5> kSteps{{
        {1, "B"},
        {std::uint64_t{1} << 10, "KB"},
        {std::uint64_t{1} << 20, "MB"},
        {std::uint64_t{1} << 30, "GB"},
        {std::uint64_t{1} << 40, "TB"},
    }};
    return formatInUnits(octets, kSteps, format);
}

std::string BitsPerSecToStr(std::uint64_t bitsPerSec, const TNumberFormat& format) {
    static constexpr std::array<UnitStep, 5> kSteps{{
        {1, "bps"},
        {1'000, "Kbps"},
        {1'000'000, "Mbps"},
        {1'000'000'000, "Gbps"},
        {1'000'000'000'000, "Tbps"},
    }};
    return formatInUnits(bitsPerSec, kSteps, format);
}

std::string GetActiveForText(const TTraffic& traffic) {
    const std::uint32_t seconds = traffic.ActiveFor;
    // 2^32 - 1 seconds is 1,193,046 hours: "1193046:28:15" and its terminating zero fit.
    std::array<char, 24> text{};
    const int length = std::snprintf(
        text.data(), text.size(), "%.2u:%.2u:%.2u", static_cast<unsigned>(seconds / 3600),
        static_cast<unsigned>(seconds % 3600 / 60), static_cast<unsigned>(seconds % 60));
    return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string GetStatusText(const TTraffic& traffic) {
    std::string text = traffic.Connected ? "Connected" : "NOT connected";
    text += traffic.Running ? ", Running" : ", NOT running";
    return text;
}

} // namespace quenmara
