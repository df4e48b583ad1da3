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
#include <bit>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "net/IPHelper.h"
#include "net/linux/LinuxNetlinkSource.h"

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

const MIB_IFROW* FindRow(const TMIBIfArray& table, std::uint32_t index) {
    const auto row = std::find_if(table.begin(), table.end(),
                                  [index](const MIB_IFROW& r) { return r.dwIndex == index; });
    return row == table.end() ? nullptr : &*row;
}

class KernelTables : public testing::TestWithParam<InterfaceReadPath> {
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

    // Reads the tables until our counters hold still across iproute2's reading of them (ip
    // reads a moment apart from us), then checks every interface against it: description,
    // hardware address, and both octet counters exactly, in 64 bits.
    void expectCountersAgreeWithIp(TMIBIfArray& interfaces, TMibIPAddrArray& addresses) {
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
            EXPECT_EQ(row->dwInOctets, stats.at("rx").at("bytes").get<std::uint64_t>());
            EXPECT_EQ(row->dwOutOctets, stats.at("tx").at("bytes").get<std::uint64_t>());
            EXPECT_EQ(row->counterBits, 64);
            m_names[index] = name;
        }
    }

    // The index of the named interface as the last agreement with iproute2 saw it; 0 if none.
    std::uint32_t indexOf(const TMIBIfArray& table, const std::string& name) const {
        for (const MIB_IFROW& row : table) {
            const auto known = m_names.find(row.dwIndex);
            if (known != m_names.end() && known->second == name)
                return row.dwIndex;
        }
        return 0;
    }

    std::map<std::uint32_t, std::string> m_names; // by index, from iproute2
    std::string m_reader;
    std::string m_sender;
    bool m_readerMade = false;
    bool m_senderMade = false;
    std::string m_scratch;
    LinuxNetlinkSource m_source{GetParam()};
};

TEST_P(KernelTables, AgreeWithIproute2AfterUdpBurst) {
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

    TMIBIfArray interfaces;
    ASSERT_NO_FATAL_FAILURE(expectCountersAgreeWithIp(interfaces, addresses));
    const std::uint32_t vethIndex = indexOf(interfaces, kReaderLink);
    const std::uint32_t loopbackIndex = indexOf(interfaces, "lo");
    ASSERT_NE(vethIndex, 0u);
    ASSERT_NE(loopbackIndex, 0u);

    const MIB_IFROW& veth = *FindRow(interfaces, vethIndex);
    EXPECT_EQ(veth.dwSpeed, kVethBitsPerSecond);
    EXPECT_EQ(IpStyleMac(veth), kReaderMac);
    EXPECT_EQ(Description(veth), std::string(kReaderLink) + " (" + kReaderAlias + ")");
    EXPECT_EQ(FindRow(interfaces, loopbackIndex)->dwSpeed, 0u) << "loopback has no link speed";

    const MIB_IFROW* vethBefore = FindRow(before, vethIndex);
    ASSERT_NE(vethBefore, nullptr);
    const std::uint64_t grown = veth.dwInOctets - vethBefore->dwInOctets;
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

    // The cached path read the whole table once and then counters alone; the other path never
    // asked for statistics.
    const LinuxNetlinkSource::Activity& activity = m_source.activity();
    if (GetParam() == InterfaceReadPath::Cached) {
        EXPECT_EQ(activity.fullLinkDumps, 1u);
        EXPECT_GE(activity.statsDumps, 2u);
    } else {
        EXPECT_EQ(activity.statsDumps, 0u);
    }

    std::cout << "[ kernel   ] " << m_reader << ": " << interfaces.size() << " interfaces and "
              << addresses.size() << " IPv4 addresses agree with iproute2; " << kReaderLink
              << " received " << grown << " octets in the burst of " << kBurstDatagrams
              << " datagrams\n";
}

// Octet counters past 2^32 come through whole: more than 4 GiB go over TCP from the sender's
// namespace to the reader's, bounded in time, and the reader's end must then read exactly what
// iproute2 reports, above 2^32 as far as the bytes moved put it there.
TEST_P(KernelTables, CountersPastTwoTo32AreExact) {
    constexpr std::uint64_t kWanted = 4'831'838'208; // 4.5 GiB
    constexpr auto kTimeLimit = std::chrono::seconds(30);
    constexpr std::uint16_t kTcpPort = 40001;
    constexpr std::size_t kWriteBytes = 1 << 20;

    int listener = -1;
    ASSERT_TRUE(InNamespace(m_reader, [&] {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = Endpoint("192.0.2.1", kTcpPort);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            listen(listener, 1) != 0) {
            close(listener);
            listener = -1;
        }
    }));
    ASSERT_GE(listener, 0);
    int sender = -1;
    ASSERT_TRUE(InNamespace(m_sender, [&] {
        sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = Endpoint("192.0.2.1", kTcpPort);
        if (connect(sender, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
            close(sender);
            sender = -1;
        }
    }));
    const int receiver = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);

    TMIBIfArray before;
    TMibIPAddrArray addresses;
    ASSERT_TRUE(readTables(before, addresses));

    std::uint64_t received = 0;
    std::thread drain([&] {
        std::vector<char> buffer(kWriteBytes);
        for (ssize_t got; (got = recv(receiver, buffer.data(), buffer.size(), 0)) > 0;)
            received += static_cast<std::uint64_t>(got);
    });
    const std::vector<char> chunk(kWriteBytes, 'q');
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    std::uint64_t sent = 0;
    while (sent < kWanted && std::chrono::steady_clock::now() < deadline) {
        const ssize_t put = send(sender, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (put <= 0)
            break;
        sent += static_cast<std::uint64_t>(put);
    }
    shutdown(sender, SHUT_WR);
    drain.join();
    close(sender);
    close(receiver);
    ASSERT_EQ(received, sent) << "the connection lost data";

    TMIBIfArray interfaces;
    ASSERT_NO_FATAL_FAILURE(expectCountersAgreeWithIp(interfaces, addresses));
    const std::uint32_t veth = indexOf(interfaces, kReaderLink);
    ASSERT_NE(veth, 0u);
    const MIB_IFROW* row = FindRow(interfaces, veth);
    const MIB_IFROW* rowBefore = FindRow(before, veth);
    ASSERT_TRUE(row && rowBefore);
    // Every byte moved came in on this end, with its headers on top.
    EXPECT_GE(row->dwInOctets - rowBefore->dwInOctets, received);
    std::cout << "[ kernel   ] " << received << " bytes over TCP in the time allowed; "
              << kReaderLink << " reads " << row->dwInOctets << " octets received\n";
    if (received > (std::uint64_t{1} << 32)) {
        EXPECT_GT(row->dwInOctets, std::uint64_t{1} << 32);
    } else {
        // A machine too busy to move 4 GiB in the time allowed: the exact agreement above
        // still holds, the claim past 2^32 cannot be made.
        std::cout << "[ kernel   ] fewer than 2^32 bytes moved: nothing shown past 2^32\n";
    }
}

// One namespace of the test's own holding a veth pair, read through the cached path: after a
// read has filled the cache, a change made with iproute2 shows in the very next read, and
// without a full link dump, so it came from the kernel's announcements.
class LinkChanges : public testing::Test {
public:
    static constexpr const char* kLink = "qnmA";
    static constexpr const char* kPeer = "qnmB";

    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to create network namespaces; runs in CI as root";
        if (RunCommand("ip -V", &m_scratch) != 0)
            GTEST_SKIP() << "iproute2's ip is not installed";
        m_namespace = "qnm-change-" + std::to_string(getpid());
        ASSERT_EQ(RunCommand("ip netns add " + m_namespace), 0);
        m_made = true;
        RunCommand("ip netns exec " + m_namespace +
                       " sh -c 'echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6'",
                   &m_scratch);
        for (const std::string& command : {
                 std::string("link add ") + kLink + " type veth peer name " + kPeer,
                 std::string("link set ") + kLink + " up",
                 std::string("link set ") + kPeer + " up",
             })
            ASSERT_EQ(ip(command), 0) << command;
        m_linkIndex = indexOf(kLink);
        m_peerIndex = indexOf(kPeer);
        ASSERT_NE(m_linkIndex, 0u);
        ASSERT_NE(m_peerIndex, 0u);
    }

    void TearDown() override {
        if (m_made)
            RunCommand("ip netns del " + m_namespace);
    }

    int ip(const std::string& arguments) {
        return RunCommand("ip -n " + m_namespace + " " + arguments);
    }

    json ipJson(const std::string& arguments) {
        std::string output;
        if (RunCommand("ip -n " + m_namespace + " " + arguments, &output) != 0)
            return json();
        return json::parse(output, nullptr, false);
    }

    std::uint32_t indexOf(const std::string& name) {
        const json links = ipJson("-j link show dev " + name);
        if (!links.is_array() || links.size() != 1)
            return 0;
        return links[0].at("ifindex").get<std::uint32_t>();
    }

    TMIBIfArray read() {
        TMIBIfArray table;
        bool read = false;
        EXPECT_TRUE(InNamespace(m_namespace, [&] { read = m_source.ReadInterfaceTable(table); }));
        EXPECT_TRUE(read);
        return table;
    }

    // Waits until iproute2 shows the link in the given operational state. The kernel settles
    // carrier changes in deferred work and announces them from there, a moment after the
    // command that caused them has returned.
    bool waitForOperstate(const std::string& name, const std::string& state) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const json links = ipJson("-j link show dev " + name);
            if (links.is_array() && links.size() == 1 && links[0].value("operstate", "") == state)
                return true;
            usleep(20'000);
        }
        return false;
    }

    // Every row against iproute2's view of the namespace: the same interfaces, each with its
    // name and alias, hardware address and, on a veth, the speed its driver reports.
    void expectAgreesWithIp(const TMIBIfArray& table) {
        const json links = ipJson("-j -d link");
        ASSERT_TRUE(links.is_array());
        std::set<std::uint32_t> ipIndexes;
        for (const json& link : links) {
            const auto index = link.at("ifindex").get<std::uint32_t>();
            const auto name = link.at("ifname").get<std::string>();
            ipIndexes.insert(index);
            SCOPED_TRACE(name);
            const MIB_IFROW* row = FindRow(table, index);
            ASSERT_NE(row, nullptr) << "missing from our table";
            const std::string alias = link.value("ifalias", std::string());
            EXPECT_EQ(Description(*row), alias.empty() ? name : name + " (" + alias + ")");
            EXPECT_EQ(IpStyleMac(*row),
                      row->dwPhysAddrLen == 0 ? "00:00:00:00:00:00" : link.value("address", ""));
            const json kind = link.value("linkinfo", json::object()).value("info_kind", json());
            if (kind == "veth") {
                EXPECT_EQ(row->dwSpeed, kVethBitsPerSecond);
            }
        }
        std::set<std::uint32_t> ourIndexes;
        for (const MIB_IFROW& row : table)
            ourIndexes.insert(row.dwIndex);
        EXPECT_EQ(ourIndexes, ipIndexes);
        EXPECT_EQ(ourIndexes.size(), table.size()) << "an interface listed twice";
    }

    std::string m_namespace;
    bool m_made = false;
    std::string m_scratch;
    std::uint32_t m_linkIndex = 0;
    std::uint32_t m_peerIndex = 0;
    LinuxNetlinkSource m_source{InterfaceReadPath::Cached};
    LinuxNetlinkSource::Activity m_settled; // what the source had done before the change
};

std::string DescriptionAt(const TMIBIfArray& table, std::uint32_t index) {
    const MIB_IFROW* row = FindRow(table, index);
    return row == nullptr ? "<none>" : Description(*row);
}

struct LinkChangeCase {
    const char* name;
    std::vector<std::string> commands; // iproute2 arguments, run in the test's namespace
    // When set, the read waits until this link is in this operational state.
    const char* settlingLink;
    const char* settledState;
    // What the read after the change must show, beyond agreeing with iproute2.
    void (*expect)(LinkChanges& test, const TMIBIfArray& before, const TMIBIfArray& after);
};

void PrintTo(const LinkChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkChangeShows : public LinkChanges, public testing::WithParamInterface<LinkChangeCase> {};

TEST_P(LinkChangeShows, InTheVeryNextRead) {
    read(); // the first read fills the cache from a full link dump
    const TMIBIfArray before = read();
    m_settled = m_source.activity();
    ASSERT_EQ(m_settled.fullLinkDumps, 1u);
    ASSERT_EQ(m_settled.statsDumps, 2u);

    const LinkChangeCase& change = GetParam();
    for (const std::string& command : change.commands)
        ASSERT_EQ(ip(command), 0) << command;
    if (change.settlingLink != nullptr) {
        ASSERT_TRUE(waitForOperstate(change.settlingLink, change.settledState));
    }
    const TMIBIfArray after = read();

    expectAgreesWithIp(after);
    change.expect(*this, before, after);
    EXPECT_EQ(m_source.activity().fullLinkDumps, 1u) << "read the whole table again";
    EXPECT_EQ(m_source.activity().linkLookups, 0u) << "asked for a link it should have known";
    EXPECT_EQ(m_source.activity().statsDumps, 3u);
}

const LinkChangeCase kLinkChanges[] = {
    {"InterfaceAdded",
     {"link add qnmC type veth peer name qnmD"},
     nullptr,
     nullptr,
     [](LinkChanges& test, const TMIBIfArray& before, const TMIBIfArray& after) {
         EXPECT_EQ(after.size(), before.size() + 2);
         const std::uint32_t added = test.indexOf("qnmC");
         EXPECT_EQ(FindRow(before, added), nullptr);
         EXPECT_EQ(DescriptionAt(after, added), "qnmC");
     }},
    {"InterfaceRemoved",
     {"link del qnmA"},
     nullptr,
     nullptr, // takes its peer with it
     [](LinkChanges& test, const TMIBIfArray& before, const TMIBIfArray& after) {
         EXPECT_EQ(after.size(), before.size() - 2);
         EXPECT_EQ(FindRow(after, test.m_linkIndex), nullptr);
         EXPECT_EQ(FindRow(after, test.m_peerIndex), nullptr);
     }},
    {"Renamed",
     {"link set qnmA down", "link set qnmA name qnmRenamed"},
     nullptr,
     nullptr,
     [](LinkChanges& test, const TMIBIfArray& before, const TMIBIfArray& after) {
         EXPECT_EQ(DescriptionAt(before, test.m_linkIndex), "qnmA");
         EXPECT_EQ(DescriptionAt(after, test.m_linkIndex), "qnmRenamed");
     }},
    {"AliasSet",
     {"link set qnmA alias 'edge uplink'"},
     nullptr,
     nullptr,
     [](LinkChanges& test, const TMIBIfArray&, const TMIBIfArray& after) {
         EXPECT_EQ(DescriptionAt(after, test.m_linkIndex), "qnmA (edge uplink)");
     }},
    {"HardwareAddressChanged",
     {"link set qnmA address 02:51:4e:4d:52:77"},
     nullptr,
     nullptr,
     [](LinkChanges& test, const TMIBIfArray&, const TMIBIfArray& after) {
         const MIB_IFROW* row = FindRow(after, test.m_linkIndex);
         ASSERT_NE(row, nullptr);
         EXPECT_EQ(IpStyleMac(*row), "02:51:4e:4d:52:77");
     }},
    // The bridge announces its ports under a family of its own, in link messages without the
    // interface's alias, and the last announcement about a new port is one of those.
    {"JoinedBridge",
     {"link set qnmA alias 'bridged'", "link add qnmBridge type bridge",
      "link set qnmA master qnmBridge"},
     nullptr,
     nullptr,
     [](LinkChanges& test, const TMIBIfArray&, const TMIBIfArray& after) {
         EXPECT_EQ(DescriptionAt(after, test.m_linkIndex), "qnmA (bridged)");
     }},
    // A veth's driver reports 10 Gbit/s whatever its carrier, so the row cannot show this
    // change; what must happen is that the speed of the link that lost its carrier is asked
    // again, since a real driver's speed changes with it. (The speed test below shows a new
    // speed arriving this way.)
    {"CarrierLost",
     {"link set qnmB down"},
     "qnmA",
     "LOWERLAYERDOWN",
     [](LinkChanges& test, const TMIBIfArray&, const TMIBIfArray&) {
         EXPECT_GE(test.m_source.activity().speedQueries, test.m_settled.speedQueries + 1);
     }},
};

INSTANTIATE_TEST_SUITE_P(LinkChanges, LinkChangeShows, testing::ValuesIn(kLinkChanges),
                         [](const testing::TestParamInfo<LinkChangeCase>& info) {
                             return info.param.name;
                         });

// Thousands of links changed at once overflow the socket the announcements queue on; the
// kernel reports the loss, and the next read must then read the whole table again rather than
// trust a cache that missed changes. Aliases are what change, so that no link is new to the
// cache and the loss itself must be noticed.
TEST_F(LinkChanges, LostAnnouncementsLeadToAFullRead) {
    constexpr int kPairs = 1500;
    const std::string path = "/tmp/" + m_namespace + ".batch";
    auto runBatch = [&](const std::string& line) {
        {
            std::ofstream batch(path);
            for (int i = 0; i < kPairs; ++i) {
                std::string text = line;
                for (std::size_t at; (at = text.find('#')) != std::string::npos;)
                    text.replace(at, 1, std::to_string(i));
                batch << text << '\n';
            }
        }
        const int status = RunCommand("ip -n " + m_namespace + " -batch " + path);
        unlink(path.c_str());
        return status;
    };
    // Up, because the kernel announces an alias change only on a link that is up.
    ASSERT_EQ(runBatch("link add qx# type veth peer name qy#\nlink set qx# up\nlink set qy# up"),
              0);
    // A read asks drivers for only so many speeds; the next reads ask for the rest.
    std::uint64_t queries = 0;
    for (int reads = 0; reads < 100; ++reads) {
        read();
        if (reads > 0 && m_source.activity().speedQueries == queries)
            break;
        queries = m_source.activity().speedQueries;
    }
    ASSERT_EQ(m_source.activity().fullLinkDumps, 1u);

    ASSERT_EQ(runBatch("link set qx# alias 'bulk #'\nlink set qy# alias 'peer #'"), 0);
    const TMIBIfArray after = read();
    expectAgreesWithIp(after);
    EXPECT_EQ(m_source.activity().fullLinkDumps, 2u)
        << "no full read after the burst: either the loss went unnoticed or the burst no longer "
           "overflows the announcement buffer and should grow with it";
}

// Address changes in the same namespace, read through a source whose address table is kept
// from the kernel's announcements: after the first read, which dumps the table, every change
// shows in the very next read, and no read dumps the table again.
struct AddressChangeCase {
    const char* name;
    std::vector<std::string> commands; // iproute2 arguments, run in the test's namespace
};

void PrintTo(const AddressChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressChangeShows : public LinkChanges,
                           public testing::WithParamInterface<AddressChangeCase> {
protected:
    TMibIPAddrArray readAddresses() {
        TMibIPAddrArray table;
        bool read = false;
        EXPECT_TRUE(InNamespace(m_namespace, [&] { read = m_source.ReadAddressTable(table); }));
        EXPECT_TRUE(read);
        return table;
    }

    // Interface index, address (first octet lowest) and prefix length of every IPv4 address.
    using Addresses = std::multiset<std::tuple<std::uint32_t, std::uint32_t, int>>;

    Addresses ipAddresses() {
        Addresses addresses;
        for (const json& link : ipJson("-j addr"))
            for (const json& info : link.value("addr_info", json::array()))
                if (info.value("family", "") == "inet")
                    addresses.emplace(link.at("ifindex").get<std::uint32_t>(),
                                      RowAddress(info.at("local").get<std::string>()),
                                      info.at("prefixlen").get<int>());
        return addresses;
    }

    static Addresses Ours(const TMibIPAddrArray& table) {
        Addresses addresses;
        for (const MIB_IPADDRROW& row : table)
            addresses.emplace(row.dwIndex, row.dwAddr, std::popcount(row.dwMask));
        return addresses;
    }
};

TEST_P(AddressChangeShows, InTheVeryNextReadWithoutADump) {
    ASSERT_EQ(ip("addr add 192.0.2.1/24 dev qnmA"), 0);
    ASSERT_EQ(ip("addr add 192.0.2.2/24 dev qnmB"), 0);
    EXPECT_EQ(Ours(readAddresses()), ipAddresses());
    ASSERT_EQ(m_source.activity().addressDumps, 1u);
    readAddresses();
    ASSERT_EQ(m_source.activity().addressDumps, 1u) << "nothing changed, yet the table was dumped";

    for (const std::string& command : GetParam().commands)
        ASSERT_EQ(ip(command), 0) << command;
    const TMibIPAddrArray after = readAddresses();

    EXPECT_EQ(Ours(after), ipAddresses());
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end(),
                               [](const MIB_IPADDRROW& a, const MIB_IPADDRROW& b) {
                                   return ntohl(a.dwAddr) < ntohl(b.dwAddr);
                               }));
    EXPECT_EQ(m_source.activity().addressDumps, 1u) << "the change was read by dumping the table";
}

const AddressChangeCase kAddressChanges[] = {
    {"AddressAdded", {"addr add 192.0.2.9/24 dev qnmB"}},
    {"AddressRemoved", {"addr del 192.0.2.1/24 dev qnmA"}},
    // Sorted in among the others: 10.x before 192.x, whatever order they came in.
    {"SecondAddressOnALink", {"addr add 10.0.0.1/8 dev qnmA", "addr add 192.0.2.77/28 dev qnmA"}},
    {"SameAddressWithAnotherMask", {"addr add 192.0.2.1/16 dev qnmA"}},
    // One local address with two peers is two addresses; removing one keeps the other.
    {"PeersTellAddressesApart",
     {"addr add 198.51.100.1 peer 198.51.100.2/32 dev qnmA",
      "addr add 198.51.100.1 peer 198.51.100.3/32 dev qnmA",
      "addr del 198.51.100.1 peer 198.51.100.2/32 dev qnmA"}},
    // Deleting one end of the pair takes both ends' addresses with them.
    {"LinkDeleted", {"link del qnmA"}},
    // The loopback interface gets 127.0.0.1 when it comes up.
    {"LoopbackUp", {"link set lo up"}},
};

INSTANTIATE_TEST_SUITE_P(LinkChanges, AddressChangeShows, testing::ValuesIn(kAddressChanges),
                         [](const testing::TestParamInfo<AddressChangeCase>& info) {
                             return info.param.name;
                         });

// A tap's speed can be set with ethtool, which the kernel does not announce; a driver that
// renegotiates its speed takes the link down and up, which it does announce. The cached speed
// holds until then (no driver is asked per read), and the read after the bounce shows the new
// one.
TEST_F(LinkChanges, SpeedChangeShowsAfterTheLinkBounces) {
    if (RunCommand("ethtool --version", &m_scratch) != 0)
        GTEST_SKIP() << "ethtool is not installed";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/net/tun to create a tap with";
    ASSERT_EQ(ip("tuntap add dev qnmTap mode tap"), 0);
    ASSERT_EQ(ip("link set qnmTap up"), 0);
    const std::uint32_t tap = indexOf("qnmTap");
    ASSERT_NE(tap, 0u);

    read();
    const std::uint64_t before = FindRow(read(), tap)->dwSpeed;
    ASSERT_NE(before, 100'000'000u) << "the tap already runs at the speed the test sets";
    ASSERT_EQ(RunCommand("ip netns exec " + m_namespace +
                         " ethtool -s qnmTap speed 100 duplex full autoneg off"),
              0);
    const std::uint64_t queries = m_source.activity().speedQueries;
    EXPECT_EQ(FindRow(read(), tap)->dwSpeed, before) << "no announcement, no question asked";
    EXPECT_EQ(m_source.activity().speedQueries, queries);

    ASSERT_EQ(ip("link set qnmTap down"), 0);
    ASSERT_EQ(ip("link set qnmTap up"), 0);
    const TMIBIfArray after = read();
    const MIB_IFROW* row = FindRow(after, tap);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dwSpeed, 100'000'000u);
    EXPECT_EQ(m_source.activity().fullLinkDumps, 1u);
}

INSTANTIATE_TEST_SUITE_P(ReadPath, KernelTables,
                         testing::Values(InterfaceReadPath::Cached,
                                         InterfaceReadPath::FullLinkDump),
                         [](const testing::TestParamInfo<InterfaceReadPath>& info) {
                             return info.param == InterfaceReadPath::Cached ? "Cached"
                                                                            : "FullLinkDump";
                         });

} // namespace
} // namespace quenmara
