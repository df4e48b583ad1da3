// The cost of reading every interface's counters once, as the number of interfaces grows: the
// least the kernel can send (one statistics dump, received and not parsed), our steady-state
// read, and the ways other monitors read the same counters. It runs as root in a network
// namespace of its own, filled with veth pairs, so it neither sees nor touches the host's.
//
// Every way is read once per round, the rounds rotating which way goes first, and each figure
// is a median over the rounds; the ratio to the floor is the median of the rounds' own ratios.
// It prints each reading's cost, and with --rows=FILE appends the table's rows to FILE for the
// bench runner.

#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BenchTable.h"
#include "net/linux/LinuxNetlinkSource.h"
#include "net/linux/NetlinkParser.h"
#include "net/linux/NetlinkSocket.h"

namespace {

using quenmara::InterfaceReadPath;
using quenmara::LinuxNetlinkSource;
using quenmara::TMIBIfArray;

constexpr int kInterfaceCounts[] = {100, 1000, 4000};
// The read must stay within this multiple of the floor.
constexpr double kTargetRatio = 2.0;
// Our read and the floor use the same datagram size: the kernel never fills more than 32 KiB.
constexpr std::size_t kReceiveBufferBytes = 32 * 1024;

// Rounds of every read at each size, bounded in time: a round at 4,000 interfaces takes about a
// tenth of a second.
constexpr int kRounds = 1000;
constexpr double kSecondsPerSize = 10.0;

const char* const kTarget = "1: interface read near the floor";
const char* const kFloor = "floor: RTM_GETSTATS dump, received only";
const char* const kOurs = "ReadInterfaceTable, steady state";
const char* const kProcNetDev = "/proc/net/dev read and parsed";
const char* const kLinkDump = "RTM_GETLINK dump parsed";
const char* const kGetifaddrs = "getifaddrs()";
const char* const kFullPath = "ReadInterfaceTable, full dump and speeds";

// The peers whose cost ours must undercut; the full-dump path is shown for comparison only.
const char* const kPeers[] = {kProcNetDev, kLinkDump, kGetifaddrs};

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Adds veth pairs qa<i>/qb<i> for i in [from, to), both ends up, with one iproute2 process.
bool AddVethPairs(int from, int to) {
    char path[] = "/tmp/quenmara-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    close(fd);
    {
        std::ofstream batch(path);
        for (int i = from; i < to; ++i)
            batch << "link add qa" << i << " type veth peer name qb" << i << '\n';
        for (int i = from; i < to; ++i)
            batch << "link set qa" << i << " up\nlink set qb" << i << " up\n";
    }
    const bool added = Run(std::string("ip -batch ") + path) == 0;
    unlink(path);
    return added;
}

int CountInterfaces() {
    TMIBIfArray table;
    LinuxNetlinkSource source(InterfaceReadPath::FullLinkDump);
    return source.ReadInterfaceTable(table) ? static_cast<int>(table.size()) : -1;
}

// A route netlink socket that sends one dump request and takes in the replies without reading
// them, beyond finding where each message starts so as to see the dump's end.
class RawDump {
public:
    RawDump() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    ~RawDump() { close(m_fd); }
    RawDump(const RawDump&) = delete;
    RawDump& operator=(const RawDump&) = delete;

    // Returns the bytes received, or -1 when the dump failed.
    long statsDump() {
        struct {
            nlmsghdr header;
            if_stats_msg stats;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETSTATS;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++m_sequence;
        request.stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
        if (send(m_fd, &request, sizeof request, 0) != sizeof request)
            return -1;
        long total = 0;
        for (;;) {
            const ssize_t got = recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (got <= 0)
                return -1;
            total += got;
            std::size_t offset = 0;
            while (offset + sizeof(nlmsghdr) <= static_cast<std::size_t>(got)) {
                const auto* message = reinterpret_cast<const nlmsghdr*>(m_buffer + offset);
                if (message->nlmsg_type == NLMSG_DONE)
                    return total;
                if (message->nlmsg_type == NLMSG_ERROR || message->nlmsg_len < sizeof(nlmsghdr))
                    return -1;
                offset += NLMSG_ALIGN(message->nlmsg_len);
            }
        }
    }

private:
    int m_fd;
    std::uint32_t m_sequence = 0;
    alignas(nlmsghdr) char m_buffer[kReceiveBufferBytes];
};

// One read of the table in one of the ways compared. Returns false when it failed or missed
// interfaces.
using ReadOnce = std::function<bool()>;

ReadOnce Floor() {
    auto dump = std::make_shared<RawDump>();
    return [dump] { return dump->statsDump() > 0; };
}

// Our read in the state of a monitor running all day: warmed up, caches filled.
ReadOnce Ours(InterfaceReadPath path, int expected) {
    auto source = std::make_shared<LinuxNetlinkSource>(path);
    TMIBIfArray warm;
    source->ReadInterfaceTable(warm);
    source->ReadInterfaceTable(warm);
    return [source, expected] {
        TMIBIfArray table; // the poll starts from a fresh array each time
        return source->ReadInterfaceTable(table) && static_cast<int>(table.size()) == expected;
    };
}

struct ProcCounters {
    std::string name;
    std::uint64_t inOctets;
    std::uint64_t outOctets;
};

// What nload, slurm and vnstat do each second: read /proc/net/dev whole and take each line's
// name and octet counters (the first and ninth numbers).
ReadOnce ProcNetDev(int expected) {
    return [expected] {
        std::string text;
        std::vector<ProcCounters> rows;
        const int fd = open("/proc/net/dev", O_RDONLY | O_CLOEXEC);
        char chunk[64 * 1024];
        ssize_t got;
        while ((got = read(fd, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        close(fd);
        std::size_t line = text.find('\n', text.find('\n') + 1) + 1; // two header lines
        while (line < text.size()) {
            const std::size_t end = text.find('\n', line);
            const std::size_t colon = text.find(':', line);
            if (end == std::string::npos || colon > end)
                break;
            std::size_t first = text.find_first_not_of(' ', line);
            ProcCounters row{text.substr(first, colon - first), 0, 0};
            const char* cursor = text.c_str() + colon + 1;
            char* next = nullptr;
            for (int field = 0; field < 9; ++field, cursor = next) {
                const std::uint64_t value = std::strtoull(cursor, &next, 10);
                if (field == 0)
                    row.inOctets = value;
                if (field == 8)
                    row.outOctets = value;
            }
            rows.push_back(std::move(row));
            line = end + 1;
        }
        return static_cast<int>(rows.size()) == expected;
    };
}

// What bmon and KDE's network monitor do: dump every link's full description and read it.
ReadOnce LinkDump(int expected) {
    auto socket = std::make_shared<quenmara::NetlinkSocket>();
    socket->open();
    return [socket, expected] {
        const ifinfomsg request{};
        std::vector<quenmara::LinkMessage> links;
        bool interrupted = false;
        const int error = socket->dump(
            RTM_GETLINK, quenmara::AsBytes(request),
            [&links](std::uint16_t type, std::span<const std::byte> payload) {
                quenmara::LinkMessage link;
                if (type == RTM_NEWLINK && quenmara::ParseLinkMessage(payload, link))
                    links.push_back(std::move(link));
            },
            interrupted);
        return error >= 0 && static_cast<int>(links.size()) == expected;
    };
}

// glibc's way, which many tools use: a link dump and an address dump, made into a list.
ReadOnce Getifaddrs(int expected) {
    return [expected] {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return false;
        int links = 0;
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
            if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET &&
                entry->ifa_data != nullptr)
                ++links;
        freeifaddrs(list);
        return links == expected;
    };
}

struct Reading {
    const char* name;
    ReadOnce read;
    std::vector<double> ms; // one time per round
    bool failed = false;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Every round reads once in every way, each round starting one way further on, so that no way
// always follows the same other one: a heavy read leaves the kernel work that the next read
// would otherwise absorb in the same place every time. Stops after rounds rounds or once the
// time is spent.
void RunInterleaved(std::vector<Reading>& readings, int rounds, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t n = readings.size();
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
            Reading& reading = readings[(static_cast<std::size_t>(round) + k) % n];
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = reading.read();
            const auto t1 = std::chrono::steady_clock::now();
            reading.failed = reading.failed || !ok;
            reading.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            seconds)
            break;
    }
}

struct Row {
    std::string target;
    std::string caseName;
    std::string measured;
    std::string ratio;
    std::string limit;
    std::string met;
};

std::string Name(int interfaces, const char* reading) {
    return std::to_string(interfaces) + "/" + reading;
}

// Appends rows to the bench runner's file when one was given, else prints them as a table.
using quenmara::bench::Fixed;

void PrintRows(const std::vector<Row>& rows, const std::string& rowsFile) {
    std::vector<quenmara::bench::TableRow> cells;
    for (const Row& row : rows)
        cells.push_back({row.target, row.caseName, row.measured, row.ratio, row.limit, row.met});
    quenmara::bench::PrintRows(cells, rowsFile);
}

int Skip(const std::string& why, const std::string& rowsFile) {
    std::cout << "net-read: skipped: " << why << '\n';
    PrintRows({{kTarget, "all sizes", "skipped: " + why, "-", "-", "-"}}, rowsFile);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    auto arguments = quenmara::bench::SplitArguments(argc, argv, {});
    const std::string& rowsFile = arguments.rowsFile;

    // Before any socket or thread, so that none is made in the host's namespace.
    if (geteuid() != 0)
        return Skip("needs root to make a network namespace of its own", rowsFile);
    if (unshare(CLONE_NEWNET) != 0)
        return Skip(std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno), rowsFile);
    // IPv6 would give each link addresses and announcements of its own; only the links count.
    for (const char* file : {"/proc/sys/net/ipv6/conf/all/disable_ipv6",
                             "/proc/sys/net/ipv6/conf/default/disable_ipv6"})
        std::ofstream(file) << "1\n";

    int pairs = 0;
    std::vector<int> measured;
    std::map<std::string, double> medians;
    std::map<std::string, double> pairedRatios; // median over rounds of reading / floor
    std::set<std::string> failed;
    for (const int interfaces : kInterfaceCounts) {
        // The loopback interface is always there; veth ends make up the rest, in pairs.
        const int wantedPairs = interfaces / 2;
        if (!AddVethPairs(pairs, wantedPairs)) {
            std::cerr << "net-read: could not add veth pairs up to " << interfaces << '\n';
            break;
        }
        pairs = wantedPairs;
        const int present = CountInterfaces();
        measured.push_back(interfaces);

        std::vector<Reading> readings;
        readings.push_back({kFloor, Floor(), {}, false});
        readings.push_back({kOurs, Ours(InterfaceReadPath::Cached, present), {}, false});
        readings.push_back({kProcNetDev, ProcNetDev(present), {}, false});
        readings.push_back({kLinkDump, LinkDump(present), {}, false});
        readings.push_back({kGetifaddrs, Getifaddrs(present), {}, false});
        readings.push_back({kFullPath, Ours(InterfaceReadPath::FullLinkDump, present), {}, false});
        RunInterleaved(readings, kRounds, kSecondsPerSize);
        const std::vector<double>& floorMs = readings.front().ms;
        std::cout << "net-read: " << present << " interfaces (loopback and " << 2 * pairs
                  << " veth ends), " << floorMs.size() << " rounds of every read, rotated\n";
        for (const Reading& reading : readings) {
            const std::string name = Name(interfaces, reading.name);
            if (reading.failed) {
                failed.insert(name);
                continue;
            }
            medians[name] = Median(reading.ms);
            std::vector<double> ratios;
            for (std::size_t i = 0; i < reading.ms.size() && i < floorMs.size(); ++i)
                ratios.push_back(reading.ms[i] / floorMs[i]);
            pairedRatios[name] = Median(ratios);
            std::cout << "  " << reading.name << ": median " << Fixed(medians[name], 4) << " ms, "
                      << Fixed(pairedRatios[name], 2) << "x floor (paired)\n";
        }
    }

    // The table: every reading at every size as milliseconds per read and as the median of
    // its round-by-round ratio to the floor; our read's row says whether it met both targets.
    std::vector<Row> rows;
    for (const int interfaces : measured) {
        const std::string size = std::to_string(interfaces) + " interfaces";
        const auto ours = medians.find(Name(interfaces, kOurs));
        for (const char* reading :
             {kFloor, kOurs, kProcNetDev, kLinkDump, kGetifaddrs, kFullPath}) {
            const std::string name = Name(interfaces, reading);
            Row row{kTarget, size + ": " + reading, "failed", "-", "-", "-"};
            const auto median = medians.find(name);
            if (median != medians.end()) {
                row.measured = Fixed(median->second, 4) + " ms";
                row.ratio = Fixed(pairedRatios[name], 2) + "x floor";
            }
            if (reading == kOurs && median != medians.end()) {
                bool cheaperThanPeers = true;
                for (const char* peer : kPeers) {
                    const auto cost = medians.find(Name(interfaces, peer));
                    cheaperThanPeers =
                        cheaperThanPeers && cost != medians.end() && ours->second < cost->second;
                }
                const bool nearFloor = pairedRatios[name] <= kTargetRatio;
                row.limit = "<= " + Fixed(kTargetRatio, 1) + "x, below every peer";
                row.met = nearFloor && cheaperThanPeers ? "yes"
                          : nearFloor                   ? "no: a peer is cheaper"
                                                        : "no: above the limit";
            }
            rows.push_back(row);
        }
    }

    PrintRows(rows, rowsFile);
    return measured.size() == std::size(kInterfaceCounts) ? 0 : 1;
}
