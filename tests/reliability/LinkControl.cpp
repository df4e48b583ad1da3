/*
 * Builds route netlink requests in a fixed buffer, sends them over one socket and waits for the
 * kernel's acknowledgement of each. Also sends raw Ethernet frames out of one interface. Each
 * LinkControl method fills one Request: the netlink header, then a family message through body(),
 * then attributes, with nests opened by begin() and closed by end(). It then hands the header to
 * request(). request() stamps the next sequence number and reads replies until an error message
 * carrying that number arrives. FrameSender builds its frame once in the constructor and resends
 * the same bytes on every send().
 */
#include "LinkControl.h"

#include <errno.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace quenmara::test {

namespace {

constexpr std::size_t kRequestBytes = 1024;
// The kernel's longest alias, without its terminating zero (IFALIASZ - 1).
constexpr std::size_t kMaxTextBytes = 255;

// One request under construction: a header, its family message, then attributes, nested
// ones through begin()/end().
class Request {
public:
    // NLM_F_ACK makes the kernel answer success too, which request() waits for. The length starts
    // at the bare header, so body() and attributes land right after it.
    Request(std::uint16_t type, std::uint16_t flags) {
        header()->nlmsg_type = type;
        header()->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | flags;
        header()->nlmsg_len = NLMSG_HDRLEN;
    }

    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(m_buffer); }

    // Placed at the current length, so it must come before any attribute. For example, an
    // ifinfomsg of 16 bytes after the 16-byte header brings the length to 32.
    template <typename T> T* body() {
        auto* body = reinterpret_cast<T*>(m_buffer + header()->nlmsg_len);
        header()->nlmsg_len += NLMSG_ALIGN(sizeof(T));
        return body;
    }

    // nla_len counts the attribute header and the unpadded data, while the message grows by the
    // padded size. For example, 5 data bytes give nla_len 9 and advance the length by 12.
    void attribute(std::uint16_t type, const void* data, std::size_t size) {
        auto* attribute = reinterpret_cast<nlattr*>(m_buffer + header()->nlmsg_len);
        attribute->nla_type = type;
        attribute->nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + size);
        std::memcpy(reinterpret_cast<char*>(attribute) + NLA_HDRLEN, data, size);
        header()->nlmsg_len += NLA_ALIGN(attribute->nla_len);
    }
    // Copies at most 255 bytes and always adds a terminating zero, so a 300-byte name is cut to
    // 255 and sent as 256.
    void text(std::uint16_t type, std::string_view value) {
        char bytes[kMaxTextBytes + 1] = {};
        const std::size_t length = std::min(value.size(), kMaxTextBytes);
        std::memcpy(bytes, value.data(), length);
        attribute(type, bytes, length + 1);
    }
    template <typename T> void value(std::uint16_t type, const T& data) {
        attribute(type, &data, sizeof data);
    }

    // Starts a nested attribute; end() closes it at the current length.
    nlattr* begin(std::uint16_t type) {
        auto* nest = reinterpret_cast<nlattr*>(m_buffer + header()->nlmsg_len);
        nest->nla_type = type;
        header()->nlmsg_len += NLA_HDRLEN;
        return nest;
    }
    // The nest's length covers its own header and everything appended since begin(). Nests must
    // therefore be closed innermost first, as createVethPair does.
    void end(nlattr* nest) {
        nest->nla_len = static_cast<std::uint16_t>(m_buffer + header()->nlmsg_len -
                                                   reinterpret_cast<char*>(nest));
    }

private:
    // Zeroed, so every field a request leaves unset, such as ifi_flags or padding, goes out as
    // zero.
    alignas(nlmsghdr) char m_buffer[kRequestBytes] = {};
};

ifinfomsg* LinkBody(Request& request, int index) {
    auto* info = request.body<ifinfomsg>();
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = index;
    return info;
}

} // namespace

LinkControl::LinkControl() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // A kernel that never answers must fail the test, not hang it.
    const timeval timeout{5, 0};
    // With SO_RCVTIMEO, a silent kernel makes recv() fail after 5 s, and request() then returns
    // that errno.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
        close(fd);
        return;
    }
    m_fd = fd;
}

LinkControl::~LinkControl() {
    if (m_fd >= 0)
        close(m_fd);
}

int LinkControl::request(void* message, std::uint32_t length) {
    if (m_fd < 0)
        return -EBADF;
    auto* header = static_cast<nlmsghdr*>(message);
    // A new number for each request lets the reply loop skip answers to earlier requests, such as
    // a late acknowledgement after a timeout.
    header->nlmsg_seq = ++m_sequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(m_fd, message, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return -errno;
    alignas(nlmsghdr) char reply[8192];
    for (;;) {
        const ssize_t received = recv(m_fd, reply, sizeof reply, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        // One datagram may hold several messages. The walk stops at one that claims more bytes
        // than remain, and then waits for the next datagram.
        int left = static_cast<int>(received);
        for (auto* answer = reinterpret_cast<nlmsghdr*>(reply);
             left >= static_cast<int>(sizeof(nlmsghdr)) && answer->nlmsg_len >= sizeof(nlmsghdr) &&
             static_cast<int>(answer->nlmsg_len) <= left;
             answer = NLMSG_NEXT(answer, left)) {
            if (answer->nlmsg_seq != m_sequence || answer->nlmsg_type != NLMSG_ERROR)
                continue;
            if (answer->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                return -EBADMSG;
            // An error field of 0 is the acknowledgement; anything else is the kernel's negative
            // errno.
            return static_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error;
        }
    }
}

int LinkControl::createVethPair(std::string_view name, std::string_view peerName, int index,
                                int peerIndex) {
    Request r(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    LinkBody(r, index);
    r.text(IFLA_IFNAME, name);
    nlattr* linkInfo = r.begin(IFLA_LINKINFO);
    r.text(IFLA_INFO_KIND, "veth");
    nlattr* data = r.begin(IFLA_INFO_DATA);
    nlattr* peer = r.begin(VETH_INFO_PEER);
    // Inside VETH_INFO_PEER, the peer's ifinfomsg precedes its attributes, so the peer's name and
    // index travel there.
    LinkBody(r, peerIndex); // the peer's own ifinfomsg comes first inside the nest
    r.text(IFLA_IFNAME, peerName);
    r.end(peer);
    r.end(data);
    r.end(linkInfo);
    return request(r.header(), r.header()->nlmsg_len);
}

int LinkControl::setUp(int index, bool up) {
    Request r(RTM_NEWLINK, 0);
    ifinfomsg* info = LinkBody(r, index);
    // ifi_change selects the bits to alter, so only IFF_UP is set or cleared and the other flags
    // stay as they are.
    info->ifi_change = IFF_UP;
    info->ifi_flags = up ? IFF_UP : 0;
    return request(r.header(), r.header()->nlmsg_len);
}

int LinkControl::rename(int index, std::string_view name) {
    Request r(RTM_NEWLINK, 0);
    LinkBody(r, index);
    r.text(IFLA_IFNAME, name);
    return request(r.header(), r.header()->nlmsg_len);
}

int LinkControl::setAlias(int index, std::string_view alias) {
    Request r(RTM_NEWLINK, 0);
    LinkBody(r, index);
    r.text(IFLA_IFALIAS, alias);
    return request(r.header(), r.header()->nlmsg_len);
}

int LinkControl::setAddress(int index, std::uint32_t addressInNetworkOrder, int prefixLength) {
    Request r(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL);
    auto* info = r.body<ifaddrmsg>();
    info->ifa_family = AF_INET;
    info->ifa_prefixlen = static_cast<unsigned char>(prefixLength);
    info->ifa_index = static_cast<unsigned>(index);
    // The same address as local and interface address, with the given prefix, for an AF_INET
    // address on the link.
    r.value(IFA_LOCAL, addressInNetworkOrder);
    r.value(IFA_ADDRESS, addressInNetworkOrder);
    return request(r.header(), r.header()->nlmsg_len);
}

int LinkControl::moveToNamespace(int index, int namespaceFd) {
    Request r(RTM_NEWLINK, 0);
    LinkBody(r, index);
    r.value(IFLA_NET_NS_FD, static_cast<std::uint32_t>(namespaceFd));
    return request(r.header(), r.header()->nlmsg_len);
}

int LinkControl::remove(int index) {
    Request r(RTM_DELLINK, 0);
    LinkBody(r, index);
    return request(r.header(), r.header()->nlmsg_len);
}

// The frame is at least ETH_HLEN (14) bytes, so the header writes below stay inside it. A request
// for 10 bytes gives 14. Everything past the header is zero.
FrameSender::FrameSender(int index, std::size_t frameBytes)
    : m_fd(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)), m_index(index),
      m_frame(std::max<std::size_t>(frameBytes, ETH_HLEN), 0) {
    std::memset(m_frame.data(), 0xff, ETH_ALEN); // broadcast
    // The first octet of the source address; 0x02 sets its locally administered bit, and the other
    // five octets stay zero.
    m_frame[6] = 0x02;                           // a locally administered source
    m_frame[12] = 0x88;                          // the local experimental EtherType
    m_frame[13] = 0xb5;
}

FrameSender::~FrameSender() {
    if (m_fd >= 0)
        close(m_fd);
}

long FrameSender::send() {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = m_index;
    to.sll_halen = ETH_ALEN;
    std::memset(to.sll_addr, 0xff, ETH_ALEN);
    const ssize_t sent = sendto(m_fd, m_frame.data(), m_frame.size(), 0,
                                reinterpret_cast<sockaddr*>(&to), sizeof to);
    // The whole frame goes in one call, so success normally returns the frame's length.
    return sent < 0 ? -errno : static_cast<long>(sent);
}

int IndexOf(const std::string& name) {
    // if_nametoindex yields 0 for a name unknown in the caller's namespace, and IndexOf passes
    // that on.
    return static_cast<int>(if_nametoindex(name.c_str()));
}

// Opens its own socket, so it acts on the namespace the calling thread is in at that moment. It
// returns -ENODEV when the socket failed or no lo exists.
int BringUpLoopback() {
    LinkControl control;
    const int index = IndexOf("lo");
    if (!control.isOpen() || index == 0)
        return -ENODEV;
    return control.setUp(index);
}

} // namespace quenmara::test
