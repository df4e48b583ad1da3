#include "net/IPHelper.h"

#include <algorithm>

namespace quenmara {

std::string FormatMacAddress(std::span<const std::uint8_t, kMaxPhysAddrBytes> bytes,
                             std::int32_t validBytes) {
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

std::string FormatIPv4Address(std::uint32_t addr) {
    // Each octet right-aligned in three characters and followed by a dot, the last dot
    // dropped: "127.  0.  0.  1". Built by hand; a poll that meets a thousand new adapters
    // formats a thousand of these.
    std::string text(15, ' ');
    for (std::size_t octet = 0; octet < 4; ++octet) {
        unsigned value = addr & 0xffu;
        addr >>= 8;
        const std::size_t end = octet * 4 + 3;
        std::size_t at = end;
        do {
            text[--at] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        if (octet < 3)
            text[end] = '.';
    }
    return text;
}

std::uint32_t DottedOrderKey(std::uint32_t addr) {
    return (addr & 0xffu) << 24 | (addr & 0xff00u) << 8 | (addr >> 8 & 0xff00u) | addr >> 24;
}

} // namespace quenmara
