#pragma once

// One reading of both tables as plain text, so that readings taken by different processes (the
// Linux backend, and the Windows backend under Wine) can be set side by side.

#include <optional>
#include <string>
#include <string_view>

#include "net/InterfaceSource.h"

namespace quenmara {

struct TableReading {
    TMIBIfArray interfaces;
    TMibIPAddrArray addresses;
};

// Reads both tables from source; nothing when either read fails.
std::optional<TableReading> TakeTableReading(InterfaceSource& source);

// One line per row, in table order:
//   if <index> <speed> <in octets> <out octets> <counter bits> <hardware address as hex, or ->
//      <description>
//   addr <dwAddr> <index>
std::string FormatTableReading(const TableReading& reading);

// The reverse of FormatTableReading; nothing when a line is malformed.
std::optional<TableReading> ParseTableReading(std::string_view text);

// Whole-file forms of the two above. Writing returns false when the file cannot be written.
bool WriteTableReading(const std::string& path, const TableReading& reading);
std::optional<TableReading> ReadTableReading(const std::string& path);

// The description text of a row, without its terminating zero.
std::string DescriptionOf(const MIB_IFROW& row);

} // namespace quenmara
