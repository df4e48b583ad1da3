/*
 * Converts one reading of the interface and address tables to line-oriented text and back, and
 * moves that text to and from files. FormatTableReading writes an "if" line for each interface
 * row, then an "addr" line for each address row. ParseTableReading rebuilds the rows from such
 * lines and rejects the whole reading on any malformed line. WriteTableReading and
 * ReadTableReading wrap these two around whole files, and TakeTableReading fills a reading from a
 * live source.
 */
#include "TableText.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace quenmara {

std::optional<TableReading> TakeTableReading(InterfaceSource& source) {
    TableReading reading;
    // The address table is read only when the interface read succeeds, and a failure of either
    // discards the reading.
    if (!source.ReadInterfaceTable(reading.interfaces) ||
        !source.ReadAddressTable(reading.addresses))
        return std::nullopt;
    return reading;
}

std::string DescriptionOf(const MIB_IFROW& row) {
    // dwDescrLen may exceed the array, so it is capped at the array size before the bytes are
    // copied.
    const std::size_t length = std::min<std::size_t>(row.dwDescrLen, row.bDescr.size());
    std::string text(row.bDescr.data(), length);
    // The length counts the terminating zero; a row without one keeps all its bytes.
    if (const auto zero = text.find('\0'); zero != std::string::npos)
        text.resize(zero);
    return text;
}

std::string FormatTableReading(const TableReading& reading) {
    std::ostringstream out;
    for (const MIB_IFROW& row : reading.interfaces) {
        out << "if " << row.dwIndex << ' ' << row.dwSpeed << ' ' << row.dwInOctets << ' '
            << row.dwOutOctets << ' ' << unsigned{row.counterBits} << ' ';
        // Bytes are written as two hex digits each with no separator, so a 6-byte address gives 12
        // digits. A zero length writes "-" so that the parser still finds a token in this field.
        const std::size_t bytes = std::min<std::size_t>(row.dwPhysAddrLen, kMaxPhysAddrBytes);
        if (bytes == 0)
            out << '-';
        for (std::size_t i = 0; i < bytes; ++i)
            out << std::hex << std::setw(2) << std::setfill('0') << unsigned{row.bPhysAddr[i]}
                << std::dec;
        // Descriptions may hold spaces, so the description takes the rest of the line.
        std::string description = DescriptionOf(row);
        // A newline would end the line early, and the parser would then read the rest as a line of
        // unknown kind and reject the whole reading.
        std::replace(description.begin(), description.end(), '\n', ' ');
        out << ' ' << description << '\n';
    }
    for (const MIB_IPADDRROW& row : reading.addresses)
        out << "addr " << row.dwAddr << ' ' << row.dwIndex << '\n';
    return out.str();
}

namespace {

bool ParseHardwareAddress(const std::string& hex, MIB_IFROW& row) {
    if (hex == "-")
        return true;
    // An odd number of digits, or more bytes than the array holds, rejects the line; "001a2b"
    // gives 3 bytes.
    if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxPhysAddrBytes)
        return false;
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        unsigned value = 0;
        std::istringstream byte(hex.substr(2 * i, 2));
        if (!(byte >> std::hex >> value))
            return false;
        row.bPhysAddr[i] = static_cast<std::uint8_t>(value);
    }
    row.dwPhysAddrLen = static_cast<std::uint32_t>(hex.size() / 2);
    return true;
}

} // namespace

std::optional<TableReading> ParseTableReading(std::string_view text) {
    TableReading reading;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "if") {
            MIB_IFROW row;
            unsigned bits = 0;
            std::string hex;
            if (!(fields >> row.dwIndex >> row.dwSpeed >> row.dwInOctets >> row.dwOutOctets >>
                  bits >> hex) ||
                (bits != 32 && bits != 64) || !ParseHardwareAddress(hex, row))
                return std::nullopt;
            row.counterBits = static_cast<std::uint8_t>(bits);
            std::string description;
            // Only one space is skipped, so any further leading spaces stay part of the
            // description.
            fields.get(); // the space before the description
            std::getline(fields, description);
            // At most kMaxDescrBytes - 1 characters are kept, and dwDescrLen counts the
            // terminating zero, so "eth0" gives 5.
            description.resize(std::min(description.size(), kMaxDescrBytes - 1));
            std::copy(description.begin(), description.end(), row.bDescr.begin());
            row.dwDescrLen = static_cast<std::uint32_t>(description.size() + 1);
            reading.interfaces.push_back(row);
        } else if (kind == "addr") {
            MIB_IPADDRROW row;
            if (!(fields >> row.dwAddr >> row.dwIndex))
                return std::nullopt;
            reading.addresses.push_back(row);
        } else if (!kind.empty()) {
            return std::nullopt;
        }
    }
    return reading;
}

bool WriteTableReading(const std::string& path, const TableReading& reading) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << FormatTableReading(reading);
    file.close();
    // Closing flushes first, so the stream state also reflects a failed final write.
    return static_cast<bool>(file);
}

std::optional<TableReading> ReadTableReading(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    // A parse failure returns nothing, just as a file that cannot be opened does.
    text << file.rdbuf();
    return ParseTableReading(text.str());
}

} // namespace quenmara
