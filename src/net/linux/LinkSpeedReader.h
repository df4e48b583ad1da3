#pragma once

// The nominal speed of a link as its driver reports it.

#include <cstdint>
#include <string_view>

namespace quenmara {

// Asks drivers for link speeds through the ethtool interface, over a datagram socket of its
// own in the network namespace of the thread that opened it. Move-only; closes the socket
// when it goes.
class LinkSpeedReader {
public:
    LinkSpeedReader() = default; // holds no socket until open()
    ~LinkSpeedReader();
    LinkSpeedReader(LinkSpeedReader&& other) noexcept;
    LinkSpeedReader& operator=(LinkSpeedReader&& other) noexcept;
    LinkSpeedReader(const LinkSpeedReader&) = delete;
    LinkSpeedReader& operator=(const LinkSpeedReader&) = delete;

    // Opens the socket, closing any held before. Returns 0 or a negative errno.
    int open();
    bool isOpen() const { return m_fd >= 0; }

    // The speed of the named interface's link in bits per second; 0 when the driver reports
    // none (no ethtool support, a link that is down, an unknown speed) or the socket is not
    // open.
    std::uint64_t readSpeed(std::string_view interfaceName) const;

private:
    int m_fd = -1;
};

// A driver's speed in Mbit/s as bits per second: 0 for 0 and for the values drivers report
// when they do not know (65535 from old 16-bit fields, 4294967295 for "unknown").
std::uint64_t SpeedFromMbps(std::uint32_t mbps);

} // namespace quenmara
