#pragma once

// A route netlink socket of our own and the request/reply loop of one dump over it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "net/linux/FileDescriptor.h"
#include "net/linux/NetlinkParser.h"

namespace quenmara {

// The bytes of a request's family header (ifinfomsg, ifaddrmsg, if_stats_msg) as they go out.
template <typename FamilyHeader> std::span<const std::byte> AsBytes(const FamilyHeader& header) {
    return std::as_bytes(std::span<const FamilyHeader, 1>(&header, 1));
}

// A NETLINK_ROUTE socket in the network namespace of the thread that opened it, closed when
// the object goes. Move-only: exactly one object owns the descriptor.
class NetlinkSocket {
public:
    // Opens and binds a socket, closing any held before, that also hears the kernel's
    // announcements to the given multicast groups (RTMGRP_* bits; 0 for none). Returns 0, or a
    // negative errno and then holds no socket.
    int open(std::uint32_t groups = 0);
    bool isOpen() const { return m_fd.isOpen(); }
    // The port the kernel gave the socket; replies addressed to any other port are not ours.
    std::uint32_t portId() const { return m_portId; }

    // Sends a dump request of the given message type whose body is familyHeader (the type's
    // family header, as from AsBytes), under a fresh sequence number, and hands the payload of
    // every reply message of that dump to onMessage until the kernel ends it. Returns 0, or a
    // negative errno: the kernel's own answer, -EBADMSG for a reply that cannot be framed,
    // -EMSGSIZE for a datagram that did not fit the buffer, -ENOBUFS when the kernel dropped
    // replies for lack of buffer space, -EAGAIN when the kernel fell silent. interrupted is set
    // when the kernel flagged the dump as possibly inconsistent because the table changed while
    // it was being sent; the caller should dump again.
    int dump(std::uint16_t type, std::span<const std::byte> familyHeader,
             const DumpMessageHandler& onMessage, bool& interrupted);

    // Sends a request of the given message type for one object, described by familyHeader,
    // and hands the payload of its one reply to onMessage. Returns 0, or a negative errno: the
    // kernel's refusal (-ENODEV for an interface that is gone), or one of dump()'s errors.
    int request(std::uint16_t type, std::span<const std::byte> familyHeader,
                const DumpMessageHandler& onMessage);

    // Hands every datagram already queued on the socket to onDatagram without waiting for
    // more. Returns 0 once the queue is empty; -ENOBUFS when the kernel had to drop some for
    // lack of buffer space (what was queued after the loss is still handed on); -EMSGSIZE for a
    // datagram that did not fit the buffer (it is dropped); any other negative errno when the
    // socket failed.
    int drain(const std::function<void(std::span<const std::byte>)>& onDatagram);

private:
    // Sends a request of the given type and flags with familyHeader as its body, under a fresh
    // sequence number, and hands each reply of ours to onMessage until the answer ends (its
    // NLMSG_DONE or an error) or enough() says so. Returns 0 or a negative errno of the
    // socket; state holds what the replies said.
    int converse(std::uint16_t type, std::uint16_t flags, std::span<const std::byte> familyHeader,
                 const DumpMessageHandler& onMessage, const std::function<bool()>& enough,
                 DumpState& state);
    int send(std::span<const std::byte> request);
    // Receives one datagram from the kernel into m_buffer, with the given recvmsg flags.
    // Returns its length or a negative errno.
    int receive(int flags = 0);

    FileDescriptor m_fd; // none until open()
    std::uint32_t m_portId = 0;
    std::uint32_t m_sequence = 0;
    std::vector<std::byte> m_buffer; // one received datagram, sized when the socket opens
};

} // namespace quenmara
