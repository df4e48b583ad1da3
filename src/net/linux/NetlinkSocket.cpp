#include "net/linux/NetlinkSocket.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <utility>

namespace quenmara {

namespace {

// The kernel sizes its dump datagrams after the reader's buffer and never beyond 32 KiB, so a
// datagram of ours always fits; one that does not is reported, never parsed truncated.
constexpr std::size_t kDumpBufferBytes = 32 * 1024;
// A signal may interrupt a blocking call; a process that keeps being signalled still gets an
// answer instead of a loop without end.
constexpr int kMaxInterruptedCalls = 8;
// The kernel writes each reply while we send the request or receive the one before it, so
// a reply of ours is never waited for in the queue; one that is missing this long is not
// coming, and waiting longer would only hold up the poll.
constexpr suseconds_t kReceiveTimeoutMicroseconds = 100'000;
// Room for the announcements of a few hundred links changing at once between two reads (each
// takes a few KiB of socket memory). A larger burst overflows it; the reader then learns of
// the loss and reads the whole table afresh, so this bounds memory, not correctness.
constexpr int kAnnouncementBufferBytes = 2 * 1024 * 1024;
// Room for the family header of any request we send; ifinfomsg, the largest, takes 16 bytes.
constexpr std::size_t kMaxFamilyHeaderBytes = 32;

} // namespace

int NetlinkSocket::open(std::uint32_t groups) {
    m_fd.reset();
    m_portId = 0;
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.isOpen())
        return -errno;

    sockaddr_nl local{};
    local.nl_family = AF_NETLINK; // port 0: the kernel picks a free one
    local.nl_groups = groups;
    socklen_t length = sizeof local;
    const timeval timeout{0, kReceiveTimeoutMicroseconds};
    if (groups != 0) {
        // The forced size needs CAP_NET_ADMIN; without it the kernel caps the plain request
        // at its rmem_max, and a smaller buffer only means more resyncs.
        const int size = kAnnouncementBufferBytes;
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
            ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) < 0)
        return -errno;
    m_fd = std::move(fd);
    m_portId = local.nl_pid;
    m_buffer.resize(kDumpBufferBytes);
    return 0;
}

int NetlinkSocket::send(std::span<const std::byte> request) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (int attempt = 0; attempt < kMaxInterruptedCalls; ++attempt) {
        const ssize_t sent = ::sendto(m_fd.get(), request.data(), request.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        if (sent >= 0)
            return sent == static_cast<ssize_t>(request.size()) ? 0 : -EMSGSIZE;
        if (errno != EINTR)
            return -errno;
    }
    return -EINTR;
}

int NetlinkSocket::receive(int flags) {
    int interruptions = 0;
    for (;;) {
        sockaddr_nl sender{};
        iovec part{m_buffer.data(), m_buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;

        const ssize_t received = ::recvmsg(m_fd.get(), &message, flags);
        if (received < 0) {
            // ENOBUFS (the kernel overran our receive buffer and dropped replies or
            // announcements) is passed on like any other error: what was lost is not known.
            if (errno == EINTR && ++interruptions < kMaxInterruptedCalls)
                continue;
            return -errno;
        }
        if (message.msg_flags & MSG_TRUNC)
            return -EMSGSIZE;
        // Another process may address our port; only the kernel answers dumps.
        if (message.msg_namelen != sizeof sender || sender.nl_pid != 0)
            continue;
        return static_cast<int>(received);
    }
}

int NetlinkSocket::converse(std::uint16_t type, std::uint16_t flags,
                            std::span<const std::byte> familyHeader,
                            const DumpMessageHandler& onMessage,
                            const std::function<bool()>& enough, DumpState& state) {
    if (!m_fd.isOpen())
        return -EBADF;
    // Every request of ours is the message header followed by one family header, which the
    // largest of them (ifinfomsg) bounds.
    if (familyHeader.size() > kMaxFamilyHeaderBytes)
        return -EMSGSIZE;
    alignas(nlmsghdr) std::array<std::byte, NLMSG_HDRLEN + kMaxFamilyHeaderBytes> request{};
    const nlmsghdr header{static_cast<std::uint32_t>(NLMSG_LENGTH(familyHeader.size())), type,
                          static_cast<std::uint16_t>(NLM_F_REQUEST | flags), ++m_sequence, 0};
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + NLMSG_HDRLEN, familyHeader.data(), familyHeader.size());
    if (const int error = send(std::span<const std::byte>(request).first(header.nlmsg_len));
        error < 0)
        return error;

    state.portId = m_portId;
    state.sequence = header.nlmsg_seq;
    while (!state.done && !enough()) {
        const int length = receive();
        if (length < 0)
            return length;
        WalkDumpDatagram(
            std::span<const std::byte>(m_buffer.data(), static_cast<std::size_t>(length)), state,
            onMessage);
    }
    return 0;
}

int NetlinkSocket::dump(std::uint16_t type, std::span<const std::byte> familyHeader,
                        const DumpMessageHandler& onMessage, bool& interrupted) {
    DumpState state;
    if (const int error = converse(
            type, NLM_F_DUMP, familyHeader, onMessage, [] { return false; }, state);
        error < 0)
        return error;
    interrupted = state.interrupted;
    return state.error;
}

int NetlinkSocket::request(std::uint16_t type, std::span<const std::byte> familyHeader,
                           const DumpMessageHandler& onMessage) {
    // The answer is one message, or an error in its place, with no NLMSG_DONE after it.
    bool answered = false;
    const DumpMessageHandler onAnswer = [&](std::uint16_t replyType,
                                            std::span<const std::byte> payload) {
        if (answered)
            return;
        answered = true;
        onMessage(replyType, payload);
    };
    DumpState state;
    if (const int error = converse(
            type, 0, familyHeader, onAnswer, [&answered] { return answered; }, state);
        error < 0)
        return error;
    return state.error;
}

int NetlinkSocket::drain(const std::function<void(std::span<const std::byte>)>& onDatagram) {
    if (!m_fd.isOpen())
        return -EBADF;
    int result = 0;
    for (;;) {
        const int length = receive(MSG_DONTWAIT);
        if (length == -EAGAIN || length == -EWOULDBLOCK)
            return result;
        if (length == -ENOBUFS || length == -EMSGSIZE) {
            // The kernel reports a loss once and then goes on queueing; what follows is read so
            // that the queue is empty when the caller starts over from a full dump.
            result = length;
            continue;
        }
        if (length < 0)
            return length;
        onDatagram(std::span<const std::byte>(m_buffer.data(), static_cast<std::size_t>(length)));
    }
}

} // namespace quenmara
