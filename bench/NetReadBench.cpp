// The cost of reading every interface's counters once, as the number of interfaces grows: the
// least the kernel can send (one statistics dump, received and not parsed), our steady-state
// read, and the ways other monitors read the same counters. It runs as root in a network
// namespace of its own, filled with veth pairs, so it neither sees nor touches the host's.
//
// Besides Google Benchmark's own output it prints a table of each reading's cost as a ratio
// to the floor, and with --rows=FILE appends the table's rows to FILE for the bench runner.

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

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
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

void Floor(benchmark::State& state) {
    RawDump dump;
    long bytes = 0;
    for (auto _ : state) {
        bytes = dump.statsDump();
        if (bytes < 0) {
            state.SkipWithError("the statistics dump failed");
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void Ours(benchmark::State& state, InterfaceReadPath path, int expected) {
    LinuxNetlinkSource source(path);
    TMIBIfArray warm;
    if (!source.ReadInterfaceTable(warm) || !source.ReadInterfaceTable(warm) ||
        static_cast<int>(warm.size()) != expected) {
        state.SkipWithError("the read failed or missed interfaces");
        return;
    }
    const LinuxNetlinkSource::Activity settled = source.activity();
    for (auto _ : state) {
        TMIBIfArray table; // the poll starts from a fresh array each time
        if (!source.ReadInterfaceTable(table)) {
            state.SkipWithError("the read failed");
            return;
        }
        benchmark::DoNotOptimize(table.data());
    }
    // A steady read asks for nothing but the statistics: no full dump, no driver, no lookup.
    const LinuxNetlinkSource::Activity& done = source.activity();
    if (path == InterfaceReadPath::Cached &&
        (done.fullLinkDumps != settled.fullLinkDumps || done.speedQueries != settled.speedQueries ||
         done.linkLookups != settled.linkLookups))
        state.SkipWithError("the read was not steady: it read more than the statistics");
}

struct ProcCounters {
    std::string name;
    std::uint64_t inOctets;
    std::uint64_t outOctets;
};

// What nload, slurm and vnstat do each second: read /proc/net/dev whole and take each line's
// name and octet counters (the first and ninth numbers).
void ProcNetDev(benchmark::State& state, int expected) {
    std::string text;
    std::vector<ProcCounters> rows;
    for (auto _ : state) {
        const int fd = open("/proc/net/dev", O_RDONLY | O_CLOEXEC);
        text.clear();
        char chunk[64 * 1024];
        ssize_t got;
        while ((got = read(fd, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        close(fd);

        rows.clear();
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
        benchmark::DoNotOptimize(rows.data());
    }
    if (static_cast<int>(rows.size()) != expected)
        state.SkipWithError("/proc/net/dev did not list every interface");
}

// What bmon and KDE's network monitor do: dump every link's full description and read it.
void LinkDump(benchmark::State& state, int expected) {
    quenmara::NetlinkSocket socket;
    if (socket.open() < 0) {
        state.SkipWithError("no route netlink socket");
        return;
    }
    std::vector<quenmara::LinkMessage> links;
    for (auto _ : state) {
        const ifinfomsg request{};
        links.clear();
        bool interrupted = false;
        const int error = socket.dump(
            RTM_GETLINK, quenmara::AsBytes(request),
            [&links](std::uint16_t type, std::span<const std::byte> payload) {
                quenmara::LinkMessage link;
                if (type == RTM_NEWLINK && quenmara::ParseLinkMessage(payload, link))
                    links.push_back(std::move(link));
            },
            interrupted);
        if (error < 0) {
            state.SkipWithError("the link dump failed");
            return;
        }
        benchmark::DoNotOptimize(links.data());
    }
    if (static_cast<int>(links.size()) != expected)
        state.SkipWithError("the link dump missed interfaces");
}

// glibc's way, which many tools use: a link dump and an address dump, made into a list.
void Getifaddrs(benchmark::State& state, int expected) {
    int links = 0;
    for (auto _ : state) {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) {
            state.SkipWithError("getifaddrs failed");
            return;
        }
        links = 0;
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
            if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET &&
                entry->ifa_data != nullptr)
                ++links;
        freeifaddrs(list);
        benchmark::DoNotOptimize(links);
    }
    if (links != expected)
        state.SkipWithError("getifaddrs missed interfaces");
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
    // Repetitions interleaved at random, so that a busy moment on the machine spreads over
    // every reading instead of landing on one; each figure is a median.
    auto arguments = quenmara::bench::SplitArguments(argc, argv,
                                                     {"--benchmark_repetitions=9",
                                                      "--benchmark_enable_random_interleaving=true",
                                                      "--benchmark_min_time=0.1"});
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

    arguments.initializeBenchmark();

    quenmara::bench::MedianCollector collector(1000.0); // medians in milliseconds
    int pairs = 0;
    std::vector<int> measured;
    for (const int interfaces : kInterfaceCounts) {
        // The loopback interface is always there; veth ends make up the rest, in pairs.
        const int wantedPairs = interfaces / 2;
        if (!AddVethPairs(pairs, wantedPairs)) {
            std::cerr << "net-read: could not add veth pairs up to " << interfaces << '\n';
            break;
        }
        pairs = wantedPairs;
        const int present = CountInterfaces();
        std::cout << "net-read: " << present << " interfaces (loopback and " << 2 * pairs
                  << " veth ends)\n";
        measured.push_back(interfaces);

        const std::vector<benchmark::internal::Benchmark*> registeredNow = {
            benchmark::RegisterBenchmark(Name(interfaces, kFloor).c_str(), Floor),
            benchmark::RegisterBenchmark(Name(interfaces, kOurs).c_str(), Ours,
                                         InterfaceReadPath::Cached, present),
            benchmark::RegisterBenchmark(Name(interfaces, kProcNetDev).c_str(), ProcNetDev,
                                         present),
            benchmark::RegisterBenchmark(Name(interfaces, kLinkDump).c_str(), LinkDump, present),
            benchmark::RegisterBenchmark(Name(interfaces, kGetifaddrs).c_str(), Getifaddrs,
                                         present),
            benchmark::RegisterBenchmark(Name(interfaces, kFullPath).c_str(), Ours,
                                         InterfaceReadPath::FullLinkDump, present),
        };
        for (benchmark::internal::Benchmark* registered : registeredNow)
            registered->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RunSpecifiedBenchmarks(&collector);
        benchmark::ClearRegisteredBenchmarks();
    }

    // The table: every reading at every size as milliseconds per read and as a ratio to the
    // floor; our read's row says whether it met both targets.
    std::vector<Row> rows;
    for (const int interfaces : measured) {
        const auto floor = collector.medians.find(Name(interfaces, kFloor));
        const auto ours = collector.medians.find(Name(interfaces, kOurs));
        const std::string size = std::to_string(interfaces) + " interfaces";
        for (const char* reading :
             {kFloor, kOurs, kProcNetDev, kLinkDump, kGetifaddrs, kFullPath}) {
            const std::string name = Name(interfaces, reading);
            Row row{kTarget, size + ": " + reading, "failed", "-", "-", "-"};
            const auto median = collector.medians.find(name);
            if (median != collector.medians.end()) {
                row.measured = Fixed(median->second, 4) + " ms";
                if (floor != collector.medians.end())
                    row.ratio = Fixed(median->second / floor->second, 2) + "x floor";
            } else if (collector.failed.count(name)) {
                row.measured = "failed: " + collector.failed[name];
            }
            if (reading == kOurs && median != collector.medians.end() &&
                floor != collector.medians.end()) {
                bool cheaperThanPeers = true;
                for (const char* peer : kPeers) {
                    const auto cost = collector.medians.find(Name(interfaces, peer));
                    cheaperThanPeers = cheaperThanPeers && cost != collector.medians.end() &&
                                       ours->second < cost->second;
                }
                const bool nearFloor = median->second <= kTargetRatio * floor->second;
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
