// The source against the real kernel, in two network namespaces of the test's own joined by a
// veth pair, checked against what iproute2 reports in the same namespace.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "IPHelper.h"
#include "LinuxNetlinkSource.h"

namespace quenmara {
namespace {

using nlohmann::json;

constexpr const char* kReaderLink = "qnm0";
constexpr const char* kSenderLink = "qnm1";
constexpr const char* kReaderMac = "02:51:4e:4d:52:01"; // locally administered
constexpr const char* kReaderAlias = "quenmara test end";
constexpr std::uint16_t kUdpPort = 40000;
constexpr int kBurstDatagrams = 200;
constexpr std::size_t kDatagramBytes = 1000;
// UDP, IPv4 and Ethernet headers around each datagram on the veth.
constexpr std::size_t kFrameOverheadBytes = 8 + 20 + 14;
constexpr std::uint64_t kVethBitsPerSecond = 10'000'000'000;

// Runs command through the shell; returns its exit status and standard output.
int RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char chunk[4096];
    while (const std::size_t got = fread(chunk, 1, sizeof chunk, pipe))
        text.append(chunk, got);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    else if (status != 0)
        std::cerr << "'" << command << "' failed: " << text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs work on a thread that has joined the named namespace, so that sockets it opens belong
// there; the test's own thread stays where it was. Returns false when joining failed.
bool InNamespace(const std::string& name, const std::function<void()>& work) {
    const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool joined = false;
    std::thread worker([&] {
        joined = setns(fd, CLONE_NEWNET) == 0;
        if (joined)
            work();
    });
    worker.join();
    close(fd);
    return joined;
}

std::uint32_t RowAddress(const std::string& dotted) {
    in_addr address{};
    if (inet_pton(AF_INET, dotted.c_str(), &address) != 1)
        return 0;
    const auto* octets = reinterpret_cast<const std::uint8_t*>(&address);
    return octets[0] | octets[1] << 8 | octets[2] << 16 |
           static_cast<std::uint32_t>(octets[3]) << 24;
}

std::string IpStyleMac(const MIB_IFROW& row) {
    std::string text =
        FormatMacAddress(row.bPhysAddr, static_cast<std::int32_t>(row.dwPhysAddrLen));
    std::replace(text.begin(), text.end(), '-', ':');
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Description(const MIB_IFROW& row) {
    return std::string(row.bDescr.data(), row.dwDescrLen == 0 ? 0 : row.dwDescrLen - 1);
}

int UdpSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

sockaddr_in Endpoint(const char* dotted, std::uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &endpoint.sin_addr);
    return endpoint;
}

class KernelTables : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to create network namespaces; runs in CI as root";
        if (RunCommand("ip -V", &m_scratch) != 0)
            GTEST_SKIP() << "iproute2's ip is not installed";

        const std::string unique = std::to_string(getpid());
        m_reader = "qnm-read-" + unique;
        m_sender = "qnm-send-" + unique;
        ASSERT_EQ(RunCommand("ip netns add " + m_reader), 0);
        m_readerMade = true;
        ASSERT_EQ(RunCommand("ip netns add " + m_sender), 0);
        m_senderMade = true;

        // IPv6 would send its own neighbour and router messages at random moments; without
        // it the links carry only what the test sends. A kernel without IPv6 needs nothing.
        for (const std::string& ns : {m_reader, m_sender})
            RunCommand("ip netns exec " + ns +
                           " sh -c 'for f in all default; do echo 1 > "
                           "/proc/sys/net/ipv6/conf/$f/disable_ipv6; done'",
                       &m_scratch);

        const std::string r = "ip -n " + m_reader + " ";
        const std::string s = "ip -n " + m_sender + " ";
        for (const std::string& command : {
                 r + "link add " + kReaderLink + " type veth peer name " + kSenderLink + " netns " +
                     m_sender,
                 r + "link set " + kReaderLink + " address " + kReaderMac,
                 r + "link set " + kReaderLink + " alias '" + kReaderAlias + "'",
                 r + "addr add 192.0.2.1/24 dev " + kReaderLink,
                 s + "addr add 192.0.2.2/24 dev " + kSenderLink,
                 r + "link set lo up",
                 r + "link set " + kReaderLink + " up",
                 s + "link set lo up",
                 s + "link set " + kSenderLink + " up",
             })
            ASSERT_EQ(RunCommand(command), 0) << command;
    }

    void TearDown() override {
        // Deleting a namespace takes its end of the veth pair, and so the pair, with it.
        if (m_senderMade)
            RunCommand("ip netns del " + m_sender);
        if (m_readerMade)
            RunCommand("ip netns del " + m_reader);
    }

    bool readTables(TMIBIfArray& interfaces, TMibIPAddrArray& addresses) {
        bool read = false;
        const bool joined = InNamespace(m_reader, [&] {
            read = m_source.ReadInterfaceTable(interfaces) && m_source.ReadAddressTable(addresses);
        });
        return joined && read;
    }

    json ipJson(const std::string& arguments) {
        std::string output;
        if (RunCommand("ip -n " + m_reader + " " + arguments, &output) != 0) {
            ADD_FAILURE() << "ip " << arguments << ": " << output;
            return json::array();
        }
        return json::parse(output, nullptr, false);
    }

    std::string m_reader;
    std::string m_sender;
    bool m_readerMade = false;
    bool m_senderMade = false;
    std::string m_scratch;
    LinuxNetlinkSource m_source;
};

const MIB_IFROW* FindRow(const TMIBIfArray& table, std::uint32_t index) {
    const auto row = std::find_if(table.begin(), table.end(),
                                  [index](const MIB_IFROW& r) { return r.dwIndex == index; });
    return row == table.end() ? nullptr : &*row;
}

TEST_F(KernelTables, AgreeWithIproute2AfterUdpBurst) {
    int receiver = -1;
    int sender = -1;
    ASSERT_TRUE(InNamespace(m_reader, [&] {
        receiver = UdpSocket();
        const sockaddr_in local = Endpoint("192.0.2.1", kUdpPort);
        if (bind(receiver, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            close(receiver);
            receiver = -1;
        }
    }));
    ASSERT_TRUE(InNamespace(m_sender, [&] { sender = UdpSocket(); }));
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    const sockaddr_in target = Endpoint("192.0.2.1", kUdpPort);
    ASSERT_EQ(connect(sender, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);

    // One datagram each way of the burst: sent from the other namespace, then taken off the
    // reader's socket, so none is dropped and the path (neighbour lookup included) is
    // settled before the counters are first read.
    std::string datagram(kDatagramBytes, 'q');
    char received[kDatagramBytes + 1];
    auto sendOne = [&] {
        return send(sender, datagram.data(), datagram.size(), 0) ==
                   static_cast<ssize_t>(datagram.size()) &&
               recv(receiver, received, sizeof received, 0) ==
                   static_cast<ssize_t>(datagram.size());
    };
    ASSERT_TRUE(sendOne()) << "no path from " << m_sender << " to 192.0.2.1";

    TMIBIfArray before;
    TMibIPAddrArray addresses;
    ASSERT_TRUE(readTables(before, addresses));

    for (int i = 0; i < kBurstDatagrams; ++i)
        ASSERT_TRUE(sendOne()) << "datagram " << i;
    close(sender);
    close(receiver);

    // iproute2 reads the counters a moment apart from us; a reading is compared only when
    // our counters did not move across ip's read, so both saw the same moment.
    TMIBIfArray interfaces;
    json links;
    bool steady = false;
    for (int attempt = 0; attempt < 5 && !steady; ++attempt) {
        TMIBIfArray first;
        TMIBIfArray second;
        ASSERT_TRUE(readTables(first, addresses));
        links = ipJson("-s -j link");
        ASSERT_TRUE(readTables(second, addresses));
        steady = first.size() == second.size() &&
                 std::equal(first.begin(), first.end(), second.begin(),
                            [](const MIB_IFROW& a, const MIB_IFROW& b) {
                                return a.dwIndex == b.dwIndex && a.dwInOctets == b.dwInOctets &&
                                       a.dwOutOctets == b.dwOutOctets;
                            });
        interfaces = second;
    }
    ASSERT_TRUE(steady) << "the counters kept moving across five readings";
    ASSERT_TRUE(links.is_array());

    ASSERT_EQ(interfaces.size(), links.size());
    std::uint32_t vethIndex = 0;
    std::uint32_t loopbackIndex = 0;
    for (const json& link : links) {
        const auto index = link.at("ifindex").get<std::uint32_t>();
        const auto name = link.at("ifname").get<std::string>();
        SCOPED_TRACE(name);
        const MIB_IFROW* row = FindRow(interfaces, index);
        ASSERT_NE(row, nullptr);

        const std::string alias = link.value("ifalias", std::string());
        EXPECT_EQ(Description(*row), alias.empty() ? name : name + " (" + alias + ")");
        EXPECT_EQ(IpStyleMac(*row),
                  row->dwPhysAddrLen == 0 ? "00:00:00:00:00:00" : link.value("address", ""));
        const json& stats = link.at("stats64");
        EXPECT_EQ(row->dwInOctets,
                  static_cast<std::uint32_t>(stats.at("rx").at("bytes").get<std::uint64_t>()));
        EXPECT_EQ(row->dwOutOctets,
                  static_cast<std::uint32_t>(stats.at("tx").at("bytes").get<std::uint64_t>()));

        if (name == kReaderLink)
            vethIndex = index;
        if (name == "lo")
            loopbackIndex = index;
    }
    ASSERT_NE(vethIndex, 0u);
    ASSERT_NE(loopbackIndex, 0u);

    const MIB_IFROW& veth = *FindRow(interfaces, vethIndex);
    EXPECT_EQ(veth.dwSpeed, kVethBitsPerSecond);
    EXPECT_EQ(IpStyleMac(veth), kReaderMac);
    EXPECT_EQ(Description(veth), std::string(kReaderLink) + " (" + kReaderAlias + ")");
    EXPECT_EQ(FindRow(interfaces, loopbackIndex)->dwSpeed, 0u) << "loopback has no link speed";

    const MIB_IFROW* vethBefore = FindRow(before, vethIndex);
    ASSERT_NE(vethBefore, nullptr);
    const std::uint32_t grown = veth.dwInOctets - vethBefore->dwInOctets; // modulo 2^32
    EXPECT_GE(grown, kBurstDatagrams * (kDatagramBytes + kFrameOverheadBytes));

    // Every IPv4 address iproute2 lists, on the same interface, in dotted order.
    std::multiset<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (const json& link : ipJson("-j addr"))
        for (const json& info : link.value("addr_info", json::array()))
            if (info.value("family", "") == "inet")
                expected.emplace(link.at("ifindex").get<std::uint32_t>(),
                                 RowAddress(info.at("local").get<std::string>()));
    std::multiset<std::pair<std::uint32_t, std::uint32_t>> actual;
    for (const MIB_IPADDRROW& row : addresses)
        actual.emplace(row.dwIndex, row.dwAddr);
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(std::is_sorted(addresses.begin(), addresses.end(),
                               [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
                                   return ntohl(a.dwAddr) < ntohl(b.dwAddr);
                               }));

    const auto ours = std::find_if(addresses.begin(), addresses.end(), [](const MIB_IPADDRROW& r) {
        return r.dwAddr == RowAddress("192.0.2.1");
    });
    ASSERT_NE(ours, addresses.end());
    EXPECT_EQ(ours->dwIndex, vethIndex);
    EXPECT_EQ(FormatIPv4Address(ours->dwAddr), "192.  0.  2.  1");
    EXPECT_EQ(FormatIPv4Address(ours->dwMask), "255.255.255.  0");
    const bool loopbackRow = std::any_of(addresses.begin(), addresses.end(), [&](const auto& r) {
        return r.dwIndex == loopbackIndex && r.dwAddr == RowAddress("127.0.0.1");
    });
    EXPECT_TRUE(loopbackRow);

    std::cout << "[ kernel   ] " << m_reader << ": " << interfaces.size() << " interfaces and "
              << addresses.size() << " IPv4 addresses agree with iproute2; " << kReaderLink
              << " received " << grown << " octets in the burst of " << kBurstDatagrams
              << " datagrams\n";
}

} // namespace
} // namespace quenmara
