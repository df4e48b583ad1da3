#include "net/windows/SizingProtocol.h"

#include <cstring>

namespace quenmara {

namespace {

enum class Round { Done, Failed, TableGrew };

// One "ask for the size, then read" round.
Round ReadOnce(const PlatformTableRead& read, const TableLayout& layout,
               std::vector<std::byte>& buffer, std::uint32_t& rowCount) {
    // Without a buffer the platform can only tell the size it needs. IP Helper answers 122
    // even for an empty table, since the entry count alone needs room; a success here would
    // have had nowhere to put that count, so it says nothing about the table and is taken
    // as a failure like any other unexpected answer.
    std::uint32_t size = 0;
    if (read(nullptr, &size) != kErrorInsufficientBuffer)
        return Round::Failed;
    if (size > kMaxTableBytes)
        return Round::Failed;

    buffer.assign(size, std::byte{0});
    // The platform may write the size it now needs into this copy; the bound on what may be
    // read stays the buffer actually allocated.
    std::uint32_t capacity = size;
    const std::uint32_t result = read(buffer.data(), &capacity);
    if (result == kErrorInsufficientBuffer)
        return Round::TableGrew;
    if (result != kNoError)
        return Round::Failed;

    if (buffer.size() < sizeof rowCount)
        return Round::Failed;
    std::memcpy(&rowCount, buffer.data(), sizeof rowCount);
    if (rowCount == 0)
        return Round::Done;
    // Compare by division so that a huge count cannot overflow the multiplication.
    if (buffer.size() < layout.firstRowOffset ||
        rowCount > (buffer.size() - layout.firstRowOffset) / layout.rowBytes)
        return Round::Failed;
    return Round::Done;
}

} // namespace

bool FetchSizedTable(const PlatformTableRead& read, const TableLayout& layout,
                     std::vector<std::byte>& buffer, std::uint32_t& rowCount) {
    if (layout.rowBytes == 0 || layout.firstRowOffset < sizeof rowCount)
        return false;
    for (int round = 0; round < kSizingRounds; ++round) {
        switch (ReadOnce(read, layout, buffer, rowCount)) {
        case Round::Done:
            return true;
        case Round::Failed:
            return false;
        case Round::TableGrew:
            // An interface or address appeared between the two calls: start over with the
            // size the platform needs now.
            break;
        }
    }
    return false;
}

} // namespace quenmara
