#pragma once

// The two-call sizing protocol of the IP Helper table reads (GetIfTable, GetIpAddrTable),
// written against a read passed in rather than the Windows API, so that it builds and can be
// exercised on every platform.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace quenmara {

// The Windows error codes the protocol tells apart; every other code is a failure.
constexpr std::uint32_t kNoError = 0;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;

// Rounds of "ask for the size, then read" before a table that keeps growing between the two
// calls is given up on.
constexpr int kSizingRounds = 3;

// No interface or address table comes near this; a larger size is a broken answer, and
// allocating it could fail.
constexpr std::uint32_t kMaxTableBytes = 64u * 1024 * 1024;

// One platform table read with its order flag already bound, such as GetIfTable(…, FALSE).
// When *size is at least the table's size it fills buffer and returns 0; when it is smaller
// it stores the size needed in *size and returns 122. Any other result is a Windows error.
using PlatformTableRead = std::function<std::uint32_t(void* buffer, std::uint32_t* size)>;

// How a filled buffer is laid out: a 32-bit entry count at offset 0, then the rows packed one
// after another from firstRowOffset on (the offset of the row array in MIB_IFTABLE or
// MIB_IPADDRTABLE).
struct TableLayout {
    std::size_t firstRowOffset = sizeof(std::uint32_t);
    std::size_t rowBytes = 0;
};

// Runs the protocol: a call with size 0, a buffer of the size the platform stored, a second
// call into it, and a fresh start when the table grew between the two (bounded by
// kSizingRounds). Returns true when buffer holds the table and rowCount rows that lie wholly
// inside it; a table with no rows is a success. Returns false on any other first answer than
// 122, on a failing second call, on a size above kMaxTableBytes, on a count that does not fit
// the buffer, and on a table still growing after the last round; buffer and rowCount are then
// meaningless.
bool FetchSizedTable(const PlatformTableRead& read, const TableLayout& layout,
                     std::vector<std::byte>& buffer, std::uint32_t& rowCount);

// Reads a whole table through the protocol and converts each row with convert, which is given
// exactly layout.rowBytes bytes and returns a Row. On success replaces table with every row in
// the platform's order and returns true. On failure returns false and leaves table as it was:
// a table is replaced whole or not at all.
template <class Row, class Convert>
bool ReadSizedTable(const PlatformTableRead& read, const TableLayout& layout, Convert&& convert,
                    std::vector<Row>& table) {
    std::vector<std::byte> buffer;
    std::uint32_t rowCount = 0;
    if (!FetchSizedTable(read, layout, buffer, rowCount))
        return false;
    const std::span<const std::byte> bytes(buffer);
    std::vector<Row> rows;
    rows.reserve(rowCount);
    for (std::size_t i = 0; i < rowCount; ++i)
        rows.push_back(
            convert(bytes.subspan(layout.firstRowOffset + i * layout.rowBytes, layout.rowBytes)));
    table = std::move(rows);
    return true;
}

} // namespace quenmara
