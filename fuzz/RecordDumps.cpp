// Records the kernel's replies to the dumps the monitor asks for, one file per received
// datagram, as seeds for the parser's fuzz target. Usage: record-dumps DIR PREFIX
// It records the network namespace it runs in; fuzz/record-seeds.sh sets those up.

#include <errno.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The largest datagram the kernel sends for a dump; the parser's buffer has the same size.
constexpr std::size_t kDatagramBytes = 32 * 1024;

struct Request {
    const char* kind;
    std::uint16_t type;
    unsigned char family;
};

// Sends one dump request and writes every reply datagram to DIR/PREFIX-KIND-NN.bin.
// Returns the number of datagrams, or -1 on failure.
int Record(int fd, const Request& what, std::uint32_t sequence, const std::string& stem) {
    struct {
        nlmsghdr header;
        union {
            ifinfomsg link;
            ifaddrmsg address;
            if_stats_msg stats;
        } body;
    } request{};
    request.header.nlmsg_type = what.type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    switch (what.type) {
    case RTM_GETLINK:
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
        request.body.link.ifi_family = what.family;
        break;
    case RTM_GETADDR:
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
        request.body.address.ifa_family = what.family;
        break;
    default: // RTM_GETSTATS: the 64-bit link counters of every interface
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(if_stats_msg));
        request.body.stats.family = what.family;
        request.body.stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        break;
    }
    if (send(fd, &request, request.header.nlmsg_len, 0) < 0) {
        std::perror("send");
        return -1;
    }

    std::vector<char> buffer(kDatagramBytes);
    for (int count = 0;;) {
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            std::perror("recv");
            return -1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "-%s-%02d.bin", what.kind, count++);
        std::ofstream(stem + name, std::ios::binary).write(buffer.data(), received);
        // The dump ends with NLMSG_DONE or an error, always the last message of a datagram.
        const auto length = static_cast<std::size_t>(received);
        for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= length;) {
            nlmsghdr header;
            std::memcpy(&header, buffer.data() + offset, sizeof header);
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR)
                return count;
            if (header.nlmsg_len < sizeof header)
                break;
            offset += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR PREFIX\n", argv[0]);
        return 2;
    }
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        std::perror("socket");
        return 1;
    }
    const Request requests[] = {
        {"link", RTM_GETLINK, AF_UNSPEC},
        {"addr4", RTM_GETADDR, AF_INET},
        {"addr", RTM_GETADDR, AF_UNSPEC}, // IPv6 rows too, which the parser must refuse
        {"stats", RTM_GETSTATS, AF_UNSPEC},
    };
    const std::string stem = std::string(argv[1]) + "/" + argv[2];
    std::uint32_t sequence = 1;
    int status = 0;
    for (const Request& what : requests) {
        const int datagrams = Record(fd, what, sequence++, stem);
        if (datagrams < 0)
            status = 1;
        else
            std::printf("%s %s: %d datagrams\n", argv[2], what.kind, datagrams);
    }
    close(fd);
    return status;
}
