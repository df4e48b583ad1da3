#include "IPHelper.h"

#include <algorithm>
#include <cstdio>

namespace quenmara {

bool ReadInterfaceTable(TMIBIfArray& table)
{
    return CreateSystemSource()->ReadInterfaceTable(table);
}

bool ReadAddressTable(TMibIPAddrArray& table)
{
    return CreateSystemSource()->ReadAddressTable(table);
}

std::string FormatMacAddress(std::span<const std::uint8_t, kMaxPhysAddrBytes> bytes,
                             std::int32_t validBytes)
{
    if (validBytes == 0)
        return "00-00-00-00-00-00";
    if (validBytes < 0)
        return {};
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(validBytes), bytes.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0f];
        text += '-';
    }
    text.pop_back();
    return text;
}

std::string FormatIPv4Address(std::uint32_t addr)
{
    char text[17]; // "255.255.255.255." and its terminating zero
    int used = 0;
    for (int octet = 0; octet < 4; ++octet) {
        used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "%3u.",
                              static_cast<unsigned>(addr & 0xffu));
        addr >>= 8;
    }
    return std::string(text, static_cast<std::size_t>(used - 1)); // drop the trailing dot
}

} // namespace quenmara
