#include "net/linux/NetlinkSocket.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <utility>

namespace quenmara {

namespace {

// The kernel sizes its dump datagrams after the reader's buffer and never beyond 32 KiB, so a
// datagram of ours always fits; one that does not is reported, never parsed truncated.
constexpr std::size_t kDumpBufferBytes = 32 * 1024;
// A signal may interrupt a blocking call; a process that keeps being signalled still gets an
// answer instead of a loop without end.
constexpr int kMaxInterruptedCalls = 8;
// The kernel answers a dump at once; one that stays silent this long is not coming back, and
// waiting for ever would freeze the caller.
constexpr time_t kReceiveTimeoutSeconds = 2;
// Room for the announcements of a few hundred links changing at once between two reads (each
// takes a few KiB of socket memory). A larger burst overflows it; the reader then learns of
// the loss and reads the whole table afresh, so this bounds memory, not correctness.
constexpr int kAnnouncementBufferBytes = 2 * 1024 * 1024;

} // namespace

NetlinkSocket::~NetlinkSocket() {
    close();
}

NetlinkSocket::NetlinkSocket(NetlinkSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_portId(std::exchange(other.m_portId, 0)),
      m_sequence(other.m_sequence), m_buffer(std::move(other.m_buffer)) {}

NetlinkSocket& NetlinkSocket::operator=(NetlinkSocket&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_portId = std::exchange(other.m_portId, 0);
        m_sequence = other.m_sequence;
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

void NetlinkSocket::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_portId = 0;
}

int NetlinkSocket::open(std::uint32_t groups) {
    close();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -errno;

    sockaddr_nl local{};
    local.nl_family = AF_NETLINK; // port 0: the kernel picks a free one
    local.nl_groups = groups;
    socklen_t length = sizeof local;
    const timeval timeout{kReceiveTimeoutSeconds, 0};
    if (groups != 0) {
        // The forced size needs CAP_NET_ADMIN; without it the kernel caps the plain request
        // at its rmem_max, and a smaller buffer only means more resyncs.
        const int size = kAnnouncementBufferBytes;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
        const int error = -errno;
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_portId = local.nl_pid;
    m_buffer.resize(kDumpBufferBytes);
    return 0;
}

int NetlinkSocket::send(std::span<const std::byte> request) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    for (int attempt = 0; attempt < kMaxInterruptedCalls; ++attempt) {
        const ssize_t sent = ::sendto(m_fd, request.data(), request.size(), 0,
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

        const ssize_t received = ::recvmsg(m_fd, &message, flags);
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

int NetlinkSocket::converse(std::span<const std::byte> request, std::uint32_t sequence,
                            const DumpMessageHandler& onMessage,
                            const std::function<bool()>& enough, DumpState& state) {
    if (m_fd < 0)
        return -EBADF;
    if (const int error = send(request); error < 0)
        return error;

    state.portId = m_portId;
    state.sequence = sequence;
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

int NetlinkSocket::dump(std::span<const std::byte> request, std::uint32_t sequence,
                        const DumpMessageHandler& onMessage, bool& interrupted) {
    DumpState state;
    if (const int error = converse(
            request, sequence, onMessage, [] { return false; }, state);
        error < 0)
        return error;
    interrupted = state.interrupted;
    return state.error;
}

int NetlinkSocket::request(std::span<const std::byte> request, std::uint32_t sequence,
                           const DumpMessageHandler& onMessage) {
    // The answer is one message, or an error in its place, with no NLMSG_DONE after it.
    bool answered = false;
    const DumpMessageHandler onAnswer = [&](std::uint16_t type,
                                            std::span<const std::byte> payload) {
        if (answered)
            return;
        answered = true;
        onMessage(type, payload);
    };
    DumpState state;
    if (const int error = converse(
            request, sequence, onAnswer, [&answered] { return answered; }, state);
        error < 0)
        return error;
    return state.error;
}

int NetlinkSocket::drain(const std::function<void(std::span<const std::byte>)>& onDatagram) {
    if (m_fd < 0)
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
