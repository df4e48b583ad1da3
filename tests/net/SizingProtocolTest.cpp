// The two-call sizing protocol against a scripted platform read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/windows/SizingProtocol.h"

namespace quenmara {
namespace {

struct FakeRow {
    std::uint32_t id = 0;
    std::uint32_t value = 0;
    bool operator==(const FakeRow&) const = default;
};

constexpr std::size_t kRowBytes = sizeof(FakeRow);
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorNotSupported = 50;

// What the protocol saw of each call.
struct Call {
    bool withBuffer = false;
    std::uint32_t sizeIn = 0;
};

// A platform table read. By default it answers as IP Helper does for the table in rows; a
// scripted step, taken one per call, can change the table first or answer in its own way.
class ScriptedRead {
public:
    using Step = std::function<std::uint32_t(ScriptedRead&, void*, std::uint32_t*)>;

    std::vector<FakeRow> rows;
    std::deque<Step> script;
    std::vector<Call> calls;
    // The buffer of the last call that had one, to check that every row handed out lies in it.
    const std::byte* lastBuffer = nullptr;
    std::size_t lastBufferBytes = 0;
    // Where the rows start; the space between the count and the first row is filled with junk.
    std::size_t firstRowOffset = sizeof(std::uint32_t);

    std::uint32_t operator()(void* buffer, std::uint32_t* size) {
        calls.push_back({buffer != nullptr, *size});
        if (buffer != nullptr) {
            lastBuffer = static_cast<const std::byte*>(buffer);
            lastBufferBytes = *size;
        }
        if (script.empty())
            return Honest(buffer, size);
        Step step = std::move(script.front());
        script.pop_front();
        return step(*this, buffer, size);
    }

    std::uint32_t Honest(void* buffer, std::uint32_t* size) const {
        const auto needed = static_cast<std::uint32_t>(firstRowOffset + rows.size() * kRowBytes);
        if (buffer == nullptr || *size < needed) {
            *size = needed;
            return kErrorInsufficientBuffer;
        }
        auto* bytes = static_cast<std::byte*>(buffer);
        const auto count = static_cast<std::uint32_t>(rows.size());
        std::memcpy(bytes, &count, sizeof count);
        std::memset(bytes + sizeof count, 0xA5, firstRowOffset - sizeof count);
        // An empty vector's data() may be null, and memcpy from null is undefined even for 0.
        if (!rows.empty())
            std::memcpy(bytes + firstRowOffset, rows.data(), rows.size() * kRowBytes);
        return kNoError;
    }

    PlatformTableRead AsRead() {
        return [this](void* buffer, std::uint32_t* size) { return (*this)(buffer, size); };
    }
};

// Answers code and touches nothing.
ScriptedRead::Step Answer(std::uint32_t code) {
    return [code](ScriptedRead&, void*, std::uint32_t*) { return code; };
}

ScriptedRead::Step HonestAnswer() {
    return [](ScriptedRead& read, void* buffer, std::uint32_t* size) {
        return read.Honest(buffer, size);
    };
}

// One more row appears, then the call is answered honestly.
ScriptedRead::Step GrowThenAnswer() {
    return [](ScriptedRead& read, void* buffer, std::uint32_t* size) {
        read.rows.push_back({static_cast<std::uint32_t>(100 + read.rows.size()), 7});
        return read.Honest(buffer, size);
    };
}

std::vector<FakeRow> SomeRows(std::size_t count) {
    std::vector<FakeRow> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i * 1000)});
    return rows;
}

// What the caller held before the read; a failed read must leave exactly this.
const std::vector<FakeRow> kStaleTable{{9001, 1}, {9002, 2}};

class SizingProtocol : public ::testing::Test {
protected:
    // Runs the protocol with a converter that fails the test when it is handed bytes that do
    // not lie inside the buffer the platform filled.
    bool ReadTable() {
        const TableLayout layout{platform.firstRowOffset, kRowBytes};
        return ReadSizedTable(
            platform.AsRead(), layout,
            [this](std::span<const std::byte> bytes) {
                EXPECT_EQ(bytes.size(), kRowBytes);
                EXPECT_GE(bytes.data(), platform.lastBuffer);
                EXPECT_LE(bytes.data() + bytes.size(),
                          platform.lastBuffer + platform.lastBufferBytes);
                ++converted;
                FakeRow row;
                std::memcpy(&row, bytes.data(), sizeof row);
                return row;
            },
            table);
    }

    ScriptedRead platform;
    std::vector<FakeRow> table = kStaleTable;
    int converted = 0;
};

TEST_F(SizingProtocol, AsksForTheSizeThenReadsEveryRowInOrder) {
    platform.rows = SomeRows(5);

    ASSERT_TRUE(ReadTable());
    EXPECT_EQ(table, platform.rows);
    ASSERT_EQ(platform.calls.size(), 2u);
    EXPECT_FALSE(platform.calls[0].withBuffer);
    EXPECT_EQ(platform.calls[0].sizeIn, 0u);
    EXPECT_TRUE(platform.calls[1].withBuffer);
    EXPECT_EQ(platform.calls[1].sizeIn, sizeof(std::uint32_t) + 5 * kRowBytes);
}

TEST_F(SizingProtocol, SkipsThePaddingBeforeTheFirstRow) {
    platform.firstRowOffset = 8;
    platform.rows = SomeRows(3);

    ASSERT_TRUE(ReadTable());
    EXPECT_EQ(table, platform.rows);
}

TEST_F(SizingProtocol, TableWithNoRowsIsASuccessThatEmptiesTheTable) {
    ASSERT_TRUE(ReadTable());
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(converted, 0);
}

TEST_F(SizingProtocol, TableThatGrewOnceIsReadAgainWhole) {
    platform.rows = SomeRows(2);
    // The size the first round asked for is stale by the time of its second call.
    platform.script = {HonestAnswer(), GrowThenAnswer()};

    ASSERT_TRUE(ReadTable());
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table, platform.rows);
    ASSERT_EQ(platform.calls.size(), 4u);
    EXPECT_EQ(platform.calls[3].sizeIn, sizeof(std::uint32_t) + 3 * kRowBytes);
}

TEST_F(SizingProtocol, TableThatKeepsGrowingFailsAfterTheLastRound) {
    platform.rows = SomeRows(2);
    for (int round = 0; round < kSizingRounds + 2; ++round) {
        platform.script.push_back(HonestAnswer());
        platform.script.push_back(GrowThenAnswer());
    }

    EXPECT_FALSE(ReadTable());
    EXPECT_EQ(table, kStaleTable);
    EXPECT_EQ(platform.calls.size(), 2u * kSizingRounds);
    EXPECT_EQ(converted, 0);
}

// A first answer other than 122, and a second call failing, each stop the read.
struct FailingCall {
    const char* name;
    bool onSecondCall;
    std::uint32_t code;
};

// CTest names each case after what GoogleTest prints of its parameter.
void PrintTo(const FailingCall& c, std::ostream* out) {
    *out << c.name;
}

class SizingProtocolFailure : public SizingProtocol,
                              public ::testing::WithParamInterface<FailingCall> {};

TEST_P(SizingProtocolFailure, LeavesTheTableAsItWas) {
    const FailingCall& failing = GetParam();
    platform.rows = SomeRows(4);
    if (failing.onSecondCall)
        platform.script.push_back(HonestAnswer());
    platform.script.push_back(Answer(failing.code));

    EXPECT_FALSE(ReadTable());
    EXPECT_EQ(table, kStaleTable);
    EXPECT_EQ(converted, 0);
    // No retry: only a table that grew is worth asking for again.
    EXPECT_EQ(platform.calls.size(), failing.onSecondCall ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SizingProtocolFailure,
    ::testing::Values(FailingCall{"FirstSaysSuccess", false, kNoError},
                      FailingCall{"FirstAccessDenied", false, kErrorAccessDenied},
                      FailingCall{"FirstNotSupported", false, kErrorNotSupported},
                      FailingCall{"FirstInvalidParameter", false, kErrorInvalidParameter},
                      FailingCall{"SecondAccessDenied", true, kErrorAccessDenied},
                      FailingCall{"SecondInvalidParameter", true, kErrorInvalidParameter},
                      FailingCall{"SecondNotSupported", true, kErrorNotSupported}),
    [](const auto& info) { return std::string(info.param.name); });

// The count at the head of the buffer against the bytes that were allocated for it.
struct CountCase {
    const char* name;
    std::uint32_t bufferBytes; // the size the platform asks for
    std::uint32_t count;       // the entry count it then writes
    bool succeeds;
};

void PrintTo(const CountCase& c, std::ostream* out) {
    *out << c.name;
}

class SizingProtocolCount : public SizingProtocol,
                            public ::testing::WithParamInterface<CountCase> {};

TEST_P(SizingProtocolCount, RowsMustFitTheBuffer) {
    const CountCase& c = GetParam();
    platform.rows = SomeRows(8);
    platform.script.push_back([c](ScriptedRead&, void*, std::uint32_t* size) {
        *size = c.bufferBytes;
        return kErrorInsufficientBuffer;
    });
    platform.script.push_back([c](ScriptedRead& read, void* buffer, std::uint32_t* size) {
        // Fill what fits of the real rows, then claim c.count of them.
        auto* bytes = static_cast<std::byte*>(buffer);
        const std::size_t room = *size;
        if (room >= sizeof c.count) {
            const std::size_t rowBytes =
                std::min(room - sizeof c.count, read.rows.size() * kRowBytes);
            std::memcpy(bytes + sizeof c.count, read.rows.data(), rowBytes);
            std::memcpy(bytes, &c.count, sizeof c.count);
        }
        return kNoError;
    });

    EXPECT_EQ(ReadTable(), c.succeeds);
    if (c.succeeds) {
        ASSERT_EQ(table.size(), c.count);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), platform.rows.begin()));
    } else {
        EXPECT_EQ(table, kStaleTable);
        EXPECT_EQ(converted, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SizingProtocolCount,
    ::testing::Values(CountCase{"ExactFit", 4 + 3 * kRowBytes, 3, true},
                      CountCase{"SpareBytesAfterTheRows", 4 + 3 * kRowBytes + 5, 3, true},
                      CountCase{"NoRowsInAJustLargeEnoughBuffer", 4, 0, true},
                      CountCase{"OneRowMoreThanFits", 4 + 3 * kRowBytes, 4, false},
                      CountCase{"LastRowCutShort", 4 + 3 * kRowBytes - 1, 3, false},
                      CountCase{"CountWhoseRowBytesWrapIn32Bits", 4 + 3 * kRowBytes, 0x20000001u,
                                false},
                      CountCase{"LargestCount", 4 + 3 * kRowBytes, 0xffffffffu, false},
                      CountCase{"NoRoomForTheCount", 2, 0, false},
                      CountCase{"EmptyBuffer", 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SizingProtocol, RefusesATableLargerThanAnyRealOne) {
    platform.script.push_back([](ScriptedRead&, void*, std::uint32_t* size) {
        *size = kMaxTableBytes + 1;
        return kErrorInsufficientBuffer;
    });

    EXPECT_FALSE(ReadTable());
    EXPECT_EQ(table, kStaleTable);
    EXPECT_EQ(platform.calls.size(), 1u);
}

} // namespace
} // namespace quenmara
