#pragma once

// The nominal speed of a link as its driver reports it.

#include <cstdint>
#include <string_view>

#include "net/linux/FileDescriptor.h"

namespace quenmara {

// Asks drivers for link speeds through the ethtool interface, over a datagram socket of its
// own in the network namespace of the thread that opened it. Move-only; closes the socket
// when it goes.
class LinkSpeedReader {
public:
    // Opens the socket, closing any held before. Returns 0 or a negative errno.
    int open();
    bool isOpen() const { return m_socket.isOpen(); }

    // The speed of the named interface's link in bits per second; 0 when the driver reports
    // none (no ethtool support, a link that is down, an unknown speed) or the socket is not
    // open.
    std::uint64_t readSpeed(std::string_view interfaceName) const;

private:
    FileDescriptor m_socket; // none until open()
};

// A driver's speed in Mbit/s as bits per second: 0 for 0 and for the values drivers report
// when they do not know (65535 from old 16-bit fields, 4294967295 for "unknown").
std::uint64_t SpeedFromMbps(std::uint32_t mbps);

} // namespace quenmara
