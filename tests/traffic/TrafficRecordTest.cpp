/*
 * These tests cover the traffic record built from one interface row. They check the identity text
 * it fills in: address, hardware address and description. They check how it turns successive
 * counter readings into per-second, peak, total and average figures across wraps, restarts, width
 * changes, freezes and clears. They also check its connected/running state and its events, and the
 * address snapshot that gives each record its address. The fixture owns a scripted address source
 * and a snapshot built on it, and every record it creates shares that snapshot by reference. A
 * test must script the addresses before creating a record, because the snapshot reads them on the
 * first lookup.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedAddressSource.h"
#include "traffic/TrafficUnit.h"

namespace quenmara {
namespace {

using test::Ipv4;
using test::ScriptedAddressSource;

// Used both as the row's interface index and as the interface the scripted addresses are paired
// with, so a record made by MakeRow finds the scripted address.
constexpr std::uint32_t kIfIndex = 7;

// Sets only the index, speed and the two octet counters. Every other field keeps what MIB_IFROW's
// own initialisation gives it, and each test sets any other field it relies on.
MIB_IFROW MakeRow(std::uint32_t inOctets, std::uint32_t outOctets = 0,
                  std::uint64_t speed = 100'000'000) {
    MIB_IFROW row;
    row.dwIndex = kIfIndex;
    row.dwSpeed = speed;
    row.dwInOctets = inOctets;
    row.dwOutOctets = outOctets;
    return row;
}

class TrafficRecord : public ::testing::Test {
protected:
    // The notifier is handed to the constructor, so it runs before Create returns and sees the
    // record as construction left it.
    std::unique_ptr<TTraffic> Create(const MIB_IFROW& row, const TTrafficNotify& onNew = {}) {
        return std::make_unique<TTraffic>(row, onNew, m_addresses);
    }

    ScriptedAddressSource m_source;
    // Built from m_source, so it must be declared after m_source, which is then constructed first
    // and outlives it.
    AddressSnapshot m_addresses{m_source};
};

// ---- Creation -------------------------------------------------------------------------

TEST_F(TrafficRecord, CreateFillsIdentityAndStartsCounting) {
    // Scripted before Create, because the snapshot reads the source on the first lookup the record
    // makes.
    m_source.addresses = {{Ipv4(192, 168, 1, 10), kIfIndex}};
    MIB_IFROW row = MakeRow(1'000, 2'000, 1'000'000'000);
    row.dwPhysAddrLen = 6;
    // Eight bytes are given, but dwPhysAddrLen of 6 limits the text to the first six, so the two
    // 0x99 bytes must not appear.
    row.bPhysAddr = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x99, 0x99};
    const char descr[] = "eth0";
    std::memcpy(row.bDescr.data(), descr, sizeof descr);
    // sizeof includes the terminating zero (5 for "eth0"), so the counted length covers the zero
    // and the text must stop before it.
    row.dwDescrLen = sizeof descr;

    // The two clock readings bracket construction, so StartedAt must fall between them.
    const auto before = std::chrono::system_clock::now();
    const auto traffic = Create(row);
    const auto after = std::chrono::system_clock::now();

    // Each octet is right-aligned to width three, so 1 becomes "  1" and 10 becomes " 10".
    EXPECT_EQ(traffic->IPAddress, "192.168.  1. 10");
    EXPECT_EQ(traffic->MACAddress, "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(traffic->AdapterDescription, "eth0");
    EXPECT_EQ(traffic->IfIndex, kIfIndex);
    EXPECT_EQ(traffic->LastInOctets, 1'000u);
    EXPECT_EQ(traffic->LastOutOctets, 2'000u);
    EXPECT_EQ(traffic->Speed, 1'000'000'000u);
    EXPECT_TRUE(traffic->Connected);
    EXPECT_TRUE(traffic->Running);
    EXPECT_FALSE(traffic->Seen);
    EXPECT_GE(traffic->StartedAt, before);
    EXPECT_LE(traffic->StartedAt, after);
    EXPECT_EQ(traffic->ActiveFor, 0u);
    EXPECT_EQ(traffic->TotalIn, 0u);
    EXPECT_EQ(traffic->OctInSec, 0u);
    EXPECT_EQ(traffic->AvgInSec, 0u);
}

// The window builds the tab from the record inside OnNewAdapter, so everything must be set
// by then.
TEST_F(TrafficRecord, OnNewAdapterSeesTheFinishedRecordOnce) {
    m_source.addresses = {{Ipv4(10, 0, 0, 1), kIfIndex}};
    MIB_IFROW row = MakeRow(500, 600, 54'000'000);
    // The blanks on both sides must be trimmed by the time the notifier runs.
    const char descr[] = " wlan0 ";
    std::memcpy(row.bDescr.data(), descr, sizeof descr);
    row.dwDescrLen = sizeof descr;

    std::vector<std::string> seen;
    TTraffic* notified = nullptr;
    // The callback copies every field at the moment it is called, so the expected list proves they
    // were already filled in, not set after notifying.
    const auto traffic = Create(row, [&](TTraffic& t) {
        notified = &t;
        seen = {t.IPAddress,
                t.MACAddress,
                t.AdapterDescription,
                std::to_string(t.IfIndex),
                std::to_string(t.LastInOctets),
                std::to_string(t.LastOutOctets),
                std::to_string(t.Speed),
                std::to_string(t.Running && t.Connected)};
    });

    // The callback gets the record itself, not a copy, and only one call is recorded because
    // notified is simply overwritten.
    EXPECT_EQ(notified, traffic.get());
    EXPECT_EQ(seen, (std::vector<std::string>{" 10.  0.  0.  1", "00-00-00-00-00-00", "wlan0", "7",
                                              "500", "600", "54000000", "1"}));
}

struct DescriptionCase {
    const char* name;
    std::string bytes; // copied into bDescr, at most 256
    // May exceed both the copied bytes and the array size, to test that reading stays inside the
    // row.
    std::uint32_t descrLen;
    std::string expected;
};

class Description : public TrafficRecord, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(Description, IsTheCountedBytesTrimmedOfBlanksAndControls) {
    const DescriptionCase& c = GetParam();
    MIB_IFROW row = MakeRow(0);
    // Filling with 'Z' leaves no zero after the copied bytes, so only dwDescrLen can end the text;
    // a reader that ran to a zero would pick up Z's.
    std::fill(row.bDescr.begin(), row.bDescr.end(), 'Z'); // no zero to stop at
    // copy_n is capped at the array size, so a case longer than 256 bytes is cut rather than
    // written past bDescr.
    std::copy_n(c.bytes.begin(), std::min(c.bytes.size(), row.bDescr.size()), row.bDescr.begin());
    row.dwDescrLen = c.descrLen;

    EXPECT_EQ(Create(row)->AdapterDescription, c.expected);
}

// The last byte differs from the rest, so a description cut one byte short (255 A's) fails
// visibly.
const std::string k256 = std::string(255, 'A') + "B";

INSTANTIATE_TEST_SUITE_P(
    TrafficRecord, Description,
    ::testing::Values(
        DescriptionCase{"BlanksAround", std::string("  Ethernet adapter  \0", 21), 21,
                        "Ethernet adapter"},
        DescriptionCase{"LengthZero", "eth0", 0, ""},
        // Some sources count the terminating zero, others (Wine) do not: the text runs to the
        // first zero within the length, either way.
        DescriptionCase{"LengthCountsTheZero", std::string("lo\0", 3), 3, "lo"},
        DescriptionCase{"LengthWithoutTheZero", std::string("lo\0", 3), 2, "lo"},
        DescriptionCase{"LengthOneWithoutZero", "eth0", 1, "e"},
        DescriptionCase{"LengthOneIsTheZero", std::string("\0th0", 4), 1, ""},
        DescriptionCase{"LengthCutsText", "Ethernet adapter", 8, "Ethernet"},
        DescriptionCase{"ZeroEndsTheText", std::string("eth0\0junk", 9), 9, "eth0"},
        DescriptionCase{"ControlBytes", std::string("\t\r\n\x01 X y\x1f\x7f \0", 12), 12,
                        "X y\x1f\x7f"},
        DescriptionCase{"OnlyBlanks", std::string(" \t \0", 4), 4, ""},
        DescriptionCase{"ZeroBytesTrimmed", std::string("\0\0eth1\0\0", 8), 8, "eth1"},
        // Bytes of a UTF-8 sequence are 128 and above; they are text, not blanks.
        DescriptionCase{"Utf8KeptAtBothEnds", std::string("\xC3\xA9th caf\xC3\xA9\0", 11), 11,
                        "\xC3\xA9th caf\xC3\xA9"},
        DescriptionCase{"FullArray", k256, 257, k256},
        DescriptionCase{"LengthBeyondArrayStaysInRow", k256, 300, k256},
        DescriptionCase{"LengthHuge", k256, 0xFFFFFFFFu, k256}),
    [](const auto& info) { return std::string(info.param.name); });

struct MacCase {
    const char* name;
    std::uint32_t physAddrLen;
    std::string expected;
};

class MacAddress : public TrafficRecord, public ::testing::WithParamInterface<MacCase> {};

TEST_P(MacAddress, FormatsTheValidBytesOnly) {
    MIB_IFROW row = MakeRow(0);
    // Eight distinct bytes, so each case shows exactly how many were formatted. Lengths from
    // 0x80000000 up give empty text, and lengths from 9 to 0x7FFFFFFF read eight.
    row.bPhysAddr = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    row.dwPhysAddrLen = GetParam().physAddrLen;

    EXPECT_EQ(Create(row)->MACAddress, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    TrafficRecord, MacAddress,
    ::testing::Values(MacCase{"None", 0, "00-00-00-00-00-00"}, MacCase{"One", 1, "00"},
                      MacCase{"Ethernet", 6, "00-1A-2B-3C-4D-5E"},
                      MacCase{"Eight", 8, "00-1A-2B-3C-4D-5E-6F-70"},
                      MacCase{"NineReadsEight", 9, "00-1A-2B-3C-4D-5E-6F-70"},
                      MacCase{"HugeReadsEight", 0x7FFFFFFF, "00-1A-2B-3C-4D-5E-6F-70"},
                      MacCase{"NegativeIsEmpty", 0x80000000u, ""},
                      MacCase{"MinusOneIsEmpty", 0xFFFFFFFFu, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Addresses ------------------------------------------------------------------------

// Sorted ascending in dotted order, as the source delivers it. Interface 2 carries
// 10.0.0.200 and 192.168.1.1: as raw 32-bit values 192.168.1.1 is the smaller, so comparing
// dwAddr instead of dotted order picks the wrong one.
TMibIPAddrArray SeveralInterfaces() {
    return {
        {Ipv4(10, 0, 0, 200), 2}, {Ipv4(10, 0, 0, 201), 3},  {Ipv4(127, 0, 0, 1), 1},
        {Ipv4(172, 16, 0, 9), 3}, {Ipv4(192, 168, 1, 1), 2},
    };
}

struct AddressCase {
    std::uint32_t ifIndex;
    const char* expected;
};

// Not derived from the fixture: each case builds its own source and snapshot, so no record is
// involved in the lookup.
class FindIPAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(FindIPAddress, GivesTheLowestAddressOfTheInterface) {
    ScriptedAddressSource source;
    source.addresses = SeveralInterfaces();
    AddressSnapshot snapshot(source);

    EXPECT_EQ(snapshot.FindIPAddress(GetParam().ifIndex), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(AddressSnapshot, FindIPAddress,
                         ::testing::Values(AddressCase{1, "127.  0.  0.  1"},
                                           AddressCase{2, " 10.  0.  0.200"},
                                           AddressCase{3, " 10.  0.  0.201"},
                                           AddressCase{4, "!not_found!"},
                                           AddressCase{0, "!not_found!"}));

TEST(AddressSnapshot, FailedReadGivesNotFoundAndIsNotRetried) {
    ScriptedAddressSource source;
    source.addresses = SeveralInterfaces();
    // With the read failing, every lookup must give the not-found text even though addresses are
    // scripted.
    source.addressReadSucceeds = false;
    AddressSnapshot snapshot(source);

    for (std::uint32_t index : {1u, 2u, 3u})
        EXPECT_EQ(snapshot.FindIPAddress(index), "!not_found!") << "interface " << index;
    // One read for three lookups: the failure is remembered and not attempted again.
    EXPECT_EQ(source.addressReads, 1);
}

TEST(AddressSnapshot, ReadsTheTableOnceForManyRecordsAndNotBeforeAsked) {
    ScriptedAddressSource source;
    source.addresses = SeveralInterfaces();
    AddressSnapshot snapshot(source);
    // Constructing the snapshot alone reads nothing; the table is read on the first lookup.
    EXPECT_EQ(source.addressReads, 0);

    std::vector<std::unique_ptr<TTraffic>> records;
    for (std::uint32_t index = 1; index <= 4; ++index) {
        MIB_IFROW row = MakeRow(0);
        row.dwIndex = index;
        // All four records share one snapshot, so only the first record's lookup reads the table.
        records.push_back(std::make_unique<TTraffic>(row, TTrafficNotify{}, snapshot));
    }

    EXPECT_EQ(source.addressReads, 1);
    // Address lookup reads the address table only, never the interface table.
    EXPECT_EQ(source.interfaceReads, 0);
    // records[1] is interface 2, whose lowest address in dotted order is 10.0.0.200.
    EXPECT_EQ(records[1]->IPAddress, " 10.  0.  0.200");
    EXPECT_EQ(records[3]->IPAddress, "!not_found!");
}

// ---- Counting -------------------------------------------------------------------------

// One step of a record's life: a poll's reading (of both directions), or a command.
struct Step {
    // Read is the default kind, so kFreeze and the others name their kind explicitly.
    enum Kind { Read, Freeze, UnFreeze, Clear } kind = Read;
    std::uint64_t reading = 0;
    // The counter width the reading comes from. A reading of another width than the previous one
    // is not compared with it.
    unsigned counterBits = 64;
};

Step Read(std::uint64_t reading, unsigned counterBits = 64) {
    return {Step::Read, reading, counterBits};
}
constexpr Step kFreeze{Step::Freeze};
constexpr Step kUnFreeze{Step::UnFreeze};
constexpr Step kClear{Step::Clear};

struct SampleCase {
    const char* name;
    std::uint64_t created; // the reading the record was created from
    // The counter width the row reported at creation, compared with the first step's width.
    unsigned createdBits;
    std::vector<Step> steps;
    std::uint64_t perSec; // after the last step
    std::uint64_t peak;
    std::uint64_t total;
    std::uint64_t average;
};

constexpr std::uint64_t k2To32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kMax64 = ~std::uint64_t{0};
// 100 Gbit/s for one second.
constexpr std::uint64_t k100GbitSecond = 12'500'000'000;

// Each case creates a record from one reading used for both directions, applies the steps, then
// checks the figures in both.
class Samples : public TrafficRecord, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(Samples, CountExactlyWhatPassedAndNeverInventTraffic) {
    const SampleCase& c = GetParam();
    MIB_IFROW row = MakeRow(0);
    row.dwInOctets = c.created;
    row.dwOutOctets = c.created;
    row.counterBits = static_cast<std::uint8_t>(c.createdBits);
    const auto traffic = Create(row);
    for (const Step& step : c.steps) {
        switch (step.kind) {
        case Step::Read:
            // The third argument is the link speed, not a time; in and out get the same reading so
            // both directions must give identical figures.
            traffic->UpdateCounters(step.reading, step.reading, 1'000, step.counterBits);
            break;
        case Step::Freeze:
            traffic->Freeze();
            break;
        case Step::UnFreeze:
            traffic->UnFreeze();
            break;
        case Step::Clear:
            traffic->ClearCounters();
            break;
        }
    }

    EXPECT_EQ(traffic->OctInSec, c.perSec);
    EXPECT_EQ(traffic->PeakInSec, c.peak);
    EXPECT_EQ(traffic->TotalIn, c.total);
    EXPECT_EQ(traffic->AvgInSec, c.average);
    // Both directions follow the same rules.
    EXPECT_EQ(traffic->OctOutSec, c.perSec);
    EXPECT_EQ(traffic->PeakOutSec, c.peak);
    EXPECT_EQ(traffic->TotalOut, c.total);
    EXPECT_EQ(traffic->AvgOutSec, c.average);
}

// Traced examples. Wrapped32: 2^32 - 4,294,967,000 = 296 to the wrap plus 296 after it gives 592.
// ResetToSmallValue: +100 is counted; the reading 40 is below 5,000,000,100, so it counts nothing
// and becomes the new base; 340 gives 300. That makes a total of 400 over two samples, average 200
// and peak 300. SourceFellBackTo32Bits: 500 is counted, the 32-bit reading 1,000 is a new base,
// and 1,200 gives 200. That makes a total of 700, average 350 and peak 500.
INSTANTIATE_TEST_SUITE_P(
    UpdateCounters, Samples,
    ::testing::Values(
        // 32-bit sources wrap, and the difference is taken modulo 2^32.
        SampleCase{"Wrapped32", 4'294'967'000u, 32, {Read(296, 32)}, 592, 592, 592, 592},
        SampleCase{"WrappedToZero32", 0xFFFFFFFFu, 32, {Read(0, 32)}, 1, 1, 1, 1},
        SampleCase{"LargestStep32", 5, 32, {Read(4, 32)}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                   0xFFFFFFFFu},
        // 64-bit counters pass 2^32 without a wrap, and a fast link's second is whole.
        SampleCase{"Across2To32", k2To32 - 100, 64, {Read(k2To32 + 500)}, 600, 600, 600, 600},
        SampleCase{"OneSecondAt100Gbit",
                   7,
                   64,
                   {Read(7 + k100GbitSecond)},
                   k100GbitSecond,
                   k100GbitSecond,
                   k100GbitSecond,
                   k100GbitSecond},
        SampleCase{"UpTo2To64Minus1", kMax64 - 1'000, 64, {Read(kMax64)}, 1'000, 1'000, 1'000,
                   1'000},
        // A 64-bit counter that goes down started again: nothing is counted for that
        // sample, and the next one counts from the new reading.
        SampleCase{"ResetToZero", 5'000'000'000ull, 64, {Read(5'000'000'100ull), Read(0)}, 0,
                   100, 100, 100},
        SampleCase{"ResetToSmallValue",
                   5'000'000'000ull,
                   64,
                   {Read(5'000'000'100ull), Read(40), Read(340)},
                   300,
                   300,
                   400,
                   200},
        SampleCase{"ResetFrom2To64Minus1", kMax64, 64, {Read(10), Read(30)}, 20, 20, 20, 20},
        // Frozen, the record still follows the counter: the sample after UnFreeze holds
        // what passed before and after a restart during the freeze, not the restart's jump.
        SampleCase{"ResetWhileFrozen",
                   1'000,
                   64,
                   {kFreeze, Read(9'000), Read(500), Read(2'500), kUnFreeze, Read(3'000)},
                   8'000 + 2'000 + 500,
                   10'500,
                   10'500,
                   10'500},
        // A freeze longer than a 32-bit counter takes to wrap twice still counts whole.
        SampleCase{"FreezeAcrossTwoWraps32",
                   0,
                   32,
                   {kFreeze, Read(0xC0000000u, 32), Read(0x80000000u, 32), Read(0x40000000u, 32),
                    kUnFreeze, Read(0x40000000u, 32)},
                   9 * 0x40000000ull, // three steps of 3 * 2^30, two of them across a wrap
                   9 * 0x40000000ull,
                   9 * 0x40000000ull,
                   9 * 0x40000000ull},
        SampleCase{"FreezeOf4GiBAndMore",
                   0,
                   64,
                   {Read(1'000), kFreeze, Read(3 * k2To32), Read(5 * k2To32), kUnFreeze,
                    Read(5 * k2To32 + 1)},
                   5 * k2To32 + 1 - 1'000,
                   5 * k2To32 + 1 - 1'000,
                   5 * k2To32 + 1,
                   (5 * k2To32 + 1) / 2},
        // What passed during a freeze belongs to the figures a clear throws away.
        SampleCase{"ClearWhileFrozenDropsTheFreeze",
                   0,
                   64,
                   {kFreeze, Read(7'000), kClear, kUnFreeze, Read(7'250)},
                   250,
                   250,
                   250,
                   250},
        // Counters of another width cannot be compared: start again from the new reading.
        SampleCase{"SourceFellBackTo32Bits",
                   9'000'000'000ull,
                   64,
                   {Read(9'000'000'500ull), Read(1'000, 32), Read(1'200, 32)},
                   200,
                   500,
                   700,
                   350},
        SampleCase{"SourceCameBackTo64Bits",
                   1'000,
                   32,
                   {Read(1'100, 32), Read(9'000'000'000ull), Read(9'000'000'050ull)},
                   50,
                   100,
                   150,
                   75}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrafficRecord, AveragesOnlyOverSecondsThatCarriedTraffic) {
    const auto traffic = Create(MakeRow(0, 0));
    std::uint32_t in = 0;
    std::uint32_t out = 0;
    // In: 4, 0, 3, 0, 3 -> three samples, total 10, average 3 (truncated), peak 4.
    // Out: 0, 9, 0, 0, 0 -> one sample, average 9, not lowered by the quiet seconds.
    const std::uint32_t inSteps[] = {4, 0, 3, 0, 3};
    // Readings are cumulative, so each step is the difference between one poll and the previous.
    const std::uint32_t outSteps[] = {0, 9, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        traffic->UpdateCounters(in += inSteps[i], out += outSteps[i], 1'000);

    EXPECT_EQ(traffic->InSamples, 3u);
    EXPECT_EQ(traffic->TotalIn, 10u);
    EXPECT_EQ(traffic->AvgInSec, 3u);
    EXPECT_EQ(traffic->PeakInSec, 4u);
    // The per-second figure is the last poll's difference, 3, not an average.
    EXPECT_EQ(traffic->OctInSec, 3u);
    EXPECT_EQ(traffic->OutSamples, 1u);
    EXPECT_EQ(traffic->TotalOut, 9u);
    EXPECT_EQ(traffic->AvgOutSec, 9u);
    EXPECT_EQ(traffic->PeakOutSec, 9u);
    // The last poll carried no outgoing traffic, so the current figure is 0 while the average
    // stays 9.
    EXPECT_EQ(traffic->OctOutSec, 0u);
    // Every poll adds a second of age, quiet or not.
    EXPECT_EQ(traffic->ActiveFor, 5u);
}

// A busy adapter passes 4 GiB in minutes; the totals must keep counting past 2^32 and 2^40,
// also from a source whose counters are 32 bits wide and wrap.
TEST_F(TrafficRecord, TotalsKeepCountingPast2To32And2To40) {
    // Adding 0xFFFFFFFF to a 32-bit reading lowers it by one, for example 0xFFFFFFFF then
    // 0xFFFFFFFE. Only taking the difference modulo 2^32 gives the full step; treating the drop as
    // a restart would count nothing.
    constexpr std::uint32_t kStep = 0xFFFFFFFFu;
    MIB_IFROW row = MakeRow(0, 0);
    row.counterBits = 32;
    const auto traffic = Create(row);
    std::uint32_t in = 0;
    std::uint32_t out = 0;
    for (std::uint64_t n = 1; n <= 300; ++n) {
        in += kStep;
        // 0x7FFFFFFF per poll, so the outgoing reading wraps every other poll.
        out += kStep / 2;
        traffic->UpdateCounters(in, out, 1'000, 32);
        // Checked after every poll, so the first one that loses count is reported.
        ASSERT_EQ(traffic->TotalIn, n * kStep) << "after sample " << n;
        ASSERT_EQ(traffic->TotalOut, n * (kStep / 2)) << "after sample " << n;
    }

    // 300 × (2^32 − 1) is about 1.29 × 10^12, above 2^40 (about 1.10 × 10^12).
    EXPECT_GT(traffic->TotalIn, std::uint64_t{1} << 40);
    EXPECT_EQ(traffic->InSamples, 300u);
    EXPECT_EQ(traffic->AvgInSec, kStep);
    EXPECT_EQ(traffic->PeakInSec, kStep);
    EXPECT_EQ(traffic->AvgOutSec, kStep / 2);
    // 300 × (2^32 − 1) / 2^40 is just below 300/256 = 1.171875, which rounds to 1.17.
    EXPECT_EQ(BytesToStr(traffic->TotalIn, TNumberFormat{}), "1.17 TB");
}

TEST_F(TrafficRecord, SpeedFollowsTheLatestCountedSample) {
    const auto traffic = Create(MakeRow(0, 0, 100'000'000));
    // The speed passed with a counted sample replaces the speed from the row.
    traffic->UpdateCounters(0, 0, 10'000'000'000u);
    EXPECT_EQ(traffic->Speed, 10'000'000'000u);

    traffic->Freeze();
    // While frozen, the speed is not taken over, as the counters are not.
    traffic->UpdateCounters(0, 0, 1'000);
    EXPECT_EQ(traffic->Speed, 10'000'000'000u);
}

// Steady 1,000 octets per second in. Frozen just after one poll, unfrozen just before the
// eleventh poll after it: that poll reports one sample of everything since the last counted
// one.
TEST_F(TrafficRecord, UnFreezeCountsTheWholeFreezeAsOneSample) {
    const auto traffic = Create(MakeRow(0, 0));
    std::vector<TTraffic*> frozen;
    std::vector<TTraffic*> unfrozen;
    traffic->OnFreeze = [&](TTraffic& t) { frozen.push_back(&t); };
    traffic->OnUnFreeze = [&](TTraffic& t) { unfrozen.push_back(&t); };

    std::uint32_t in = 1'000;
    // The first counted sample: 1,000 octets, before the freeze.
    traffic->UpdateCounters(in, 0, 1'000);
    traffic->Freeze();
    EXPECT_FALSE(traffic->Running);
    EXPECT_EQ(frozen, std::vector<TTraffic*>{traffic.get()});
    EXPECT_TRUE(unfrozen.empty());

    // Ten polls while frozen: age grows each time, but every figure stays at the one sample taken
    // before the freeze.
    for (std::uint32_t poll = 1; poll <= 10; ++poll) {
        traffic->UpdateCounters(in += 1'000, 0, 1'000);
        EXPECT_EQ(traffic->ActiveFor, 1 + poll);
        EXPECT_EQ(traffic->OctInSec, 1'000u);
        EXPECT_EQ(traffic->TotalIn, 1'000u);
        EXPECT_EQ(traffic->InSamples, 1u);
        EXPECT_EQ(traffic->AvgInSec, 1'000u);
        EXPECT_EQ(traffic->PeakInSec, 1'000u);
    }

    traffic->UnFreeze();
    EXPECT_TRUE(traffic->Running);
    EXPECT_EQ(unfrozen, std::vector<TTraffic*>{traffic.get()});
    // This poll's sample holds the ten frozen seconds plus this one, 11 × 1,000 = 11,000. The
    // total becomes 12,000 over two samples, an average of 6,000.
    traffic->UpdateCounters(in += 1'000, 0, 1'000);

    EXPECT_EQ(traffic->ActiveFor, 12u);
    EXPECT_EQ(traffic->OctInSec, 11'000u);
    EXPECT_EQ(traffic->PeakInSec, 11'000u);
    EXPECT_EQ(traffic->InSamples, 2u);
    EXPECT_EQ(traffic->TotalIn, 12'000u);
    EXPECT_EQ(traffic->AvgInSec, 6'000u);
    // UnFreeze fires no further freeze event.
    EXPECT_EQ(frozen.size(), 1u);
}

TEST_F(TrafficRecord, ClearCountersRestartsFromTheLastReading) {
    const auto traffic = Create(MakeRow(0, 0));
    traffic->UpdateCounters(9'000, 4'000, 1'000);
    traffic->UpdateCounters(10'000, 4'000, 1'000);
    // In: samples of 9,000 and 1,000 average 5,000. Out: 4,000 and then 0, and the quiet second is
    // not a sample, so the average is 4,000.
    ASSERT_EQ(traffic->AvgInSec, 5'000u);
    ASSERT_EQ(traffic->AvgOutSec, 4'000u);

    const auto before = std::chrono::system_clock::now();
    traffic->ClearCounters();

    EXPECT_GE(traffic->StartedAt, before);
    EXPECT_EQ(traffic->ActiveFor, 0u);
    EXPECT_EQ(traffic->OctInSec, 0u);
    EXPECT_EQ(traffic->OctOutSec, 0u);
    EXPECT_EQ(traffic->TotalIn, 0u);
    EXPECT_EQ(traffic->TotalOut, 0u);
    EXPECT_EQ(traffic->PeakInSec, 0u);
    EXPECT_EQ(traffic->PeakOutSec, 0u);
    EXPECT_EQ(traffic->InSamples, 0u);
    EXPECT_EQ(traffic->OutSamples, 0u);
    // Kept until the next counted sample.
    EXPECT_EQ(traffic->AvgInSec, 5'000u);
    EXPECT_EQ(traffic->AvgOutSec, 4'000u);
    // The last readings survive the clear, so the next difference is taken from 10,000 and not
    // from zero.
    EXPECT_EQ(traffic->LastInOctets, 10'000u);
    EXPECT_EQ(traffic->LastOutOctets, 4'000u);
    EXPECT_TRUE(traffic->Running);
    EXPECT_TRUE(traffic->Connected);

    // 10,250 − 10,000 = 250 in, and no change out.
    traffic->UpdateCounters(10'250, 4'000, 1'000);

    EXPECT_EQ(traffic->OctInSec, 250u);
    EXPECT_EQ(traffic->TotalIn, 250u);
    EXPECT_EQ(traffic->PeakInSec, 250u);
    EXPECT_EQ(traffic->AvgInSec, 250u);
    EXPECT_EQ(traffic->AvgOutSec, 0u); // recomputed: no sample yet
    EXPECT_EQ(traffic->ActiveFor, 1u);
}

TEST_F(TrafficRecord, ClearCountersWhileFrozenKeepsTheOldAverages) {
    const auto traffic = Create(MakeRow(0, 0));
    traffic->UpdateCounters(800, 0, 1'000);
    traffic->Freeze();
    traffic->ClearCounters();
    // Frozen, so this read is not counted. Age still grows to 1, and the average from before the
    // clear stays because no counted sample has replaced it.
    traffic->UpdateCounters(1'600, 0, 1'000);

    EXPECT_FALSE(traffic->Running);
    EXPECT_EQ(traffic->AvgInSec, 800u);
    EXPECT_EQ(traffic->TotalIn, 0u);
    EXPECT_EQ(traffic->ActiveFor, 1u);
}

// ---- State ----------------------------------------------------------------------------

enum class Op { Freeze, UnFreeze, Disconnect, Clear };

struct StateCase {
    const char* name;
    std::vector<Op> ops;
    bool connected;
    bool running;
    const char* status;
    // How many times OnFreeze is expected to fire over the case's operations.
    int freezeEvents;
    int unfreezeEvents;
};

class StateMachine : public TrafficRecord, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateMachine, ReachesStateAndTellsOnlyFreezeAndUnFreeze) {
    const StateCase& c = GetParam();
    const auto traffic = Create(MakeRow(0));
    int freezeEvents = 0;
    int unfreezeEvents = 0;
    // Counters rather than a log: the cases check only how many freeze and unfreeze events fire.
    // Disconnect and Clear must fire neither.
    traffic->OnFreeze = [&](TTraffic&) { ++freezeEvents; };
    traffic->OnUnFreeze = [&](TTraffic&) { ++unfreezeEvents; };

    for (Op op : c.ops) {
        switch (op) {
        case Op::Freeze:
            traffic->Freeze();
            break;
        case Op::UnFreeze:
            traffic->UnFreeze();
            break;
        case Op::Disconnect:
            traffic->MarkDisconnected();
            break;
        case Op::Clear:
            traffic->ClearCounters();
            break;
        }
    }

    EXPECT_EQ(traffic->Connected, c.connected);
    EXPECT_EQ(traffic->Running, c.running);
    // The status text reads each of the two flags separately, so a disconnected record can still
    // read "Running".
    EXPECT_EQ(GetStatusText(*traffic), c.status);
    EXPECT_EQ(freezeEvents, c.freezeEvents);
    EXPECT_EQ(unfreezeEvents, c.unfreezeEvents);
}

// DisconnectedThenUnFrozen shows UnFreeze sets Running without reconnecting. The Clear cases show
// a clear changes neither flag.
INSTANTIATE_TEST_SUITE_P(
    TTraffic, StateMachine,
    ::testing::Values(
        StateCase{"Created", {}, true, true, "Connected, Running", 0, 0},
        StateCase{"Frozen", {Op::Freeze}, true, false, "Connected, NOT running", 1, 0},
        StateCase{"Resumed", {Op::Freeze, Op::UnFreeze}, true, true, "Connected, Running", 1, 1},
        StateCase{
            "Disconnected", {Op::Disconnect}, false, false, "NOT connected, NOT running", 0, 0},
        StateCase{"FrozenThenDisconnected",
                  {Op::Freeze, Op::Disconnect},
                  false,
                  false,
                  "NOT connected, NOT running",
                  1,
                  0},
        StateCase{"DisconnectedThenUnFrozen",
                  {Op::Disconnect, Op::UnFreeze},
                  false,
                  true,
                  "NOT connected, Running",
                  0,
                  1},
        StateCase{"DisconnectedStaysSoAfterClear",
                  {Op::Disconnect, Op::Clear},
                  false,
                  false,
                  "NOT connected, NOT running",
                  0,
                  0},
        StateCase{"ClearKeepsFrozen",
                  {Op::Freeze, Op::Clear},
                  true,
                  false,
                  "Connected, NOT running",
                  1,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// No listeners are assigned, so Freeze and UnFreeze must work with empty events.
TEST_F(TrafficRecord, FreezeAndUnFreezeWithoutListenersOnlyChangeRunning) {
    const auto traffic = Create(MakeRow(0));
    traffic->Freeze();
    EXPECT_FALSE(traffic->Running);
    traffic->UnFreeze();
    EXPECT_TRUE(traffic->Running);
}

// After MarkDisconnected, polls add age only: the readings are neither counted nor stored, so
// LastInOctets stays at the created 100.
TEST_F(TrafficRecord, DisconnectedRecordOnlyAges) {
    const auto traffic = Create(MakeRow(100, 100));
    traffic->MarkDisconnected();
    traffic->UpdateCounters(5'000, 5'000, 1'000);
    traffic->UpdateCounters(9'000, 9'000, 1'000);

    EXPECT_EQ(traffic->ActiveFor, 2u);
    EXPECT_EQ(traffic->OctInSec, 0u);
    EXPECT_EQ(traffic->TotalOut, 0u);
    EXPECT_EQ(traffic->LastInOctets, 100u);
}

} // namespace
} // namespace quenmara
