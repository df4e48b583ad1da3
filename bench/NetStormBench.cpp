// Reading the interface table while thousands of interfaces are created, renamed, moved to
// another network namespace and deleted under the reader. A child `ip -batch` plays the storm
// over and over (2,000 veth pairs a round by default) in a network namespace of this program's
// own, while the main thread reads the table every few milliseconds through the source the
// program uses. It reports how many reads were tried and how many failed, the longest run of
// failures, and the median, 99th percentile and longest read. Between two reads it times the
// kernel's floor under the same storm: one statistics dump, received and framed but not
// read, so that what the kernel's own locking costs can be told from what the read adds.
//
// Root only: it makes network namespaces. Options:
//   --seconds=N   how long to read under the storm (default 30)
//   --pairs=N     veth pairs per round of the storm (default 2000)
//   --gap-ms=N    pause between two reads (default 5)
//   --rows=FILE   append the figures to the bench runner's table

#include <errno.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchTable.h"
#include "net/linux/LinuxNetlinkSource.h"
#include "net/linux/NetlinkSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

const char* const kTarget = "read under interface churn";
constexpr double kLongestReadLimitMs = 100.0;

struct Options {
    int seconds = 30;
    int pairs = 2000;
    int gapMs = 5;
    std::string rowsFile;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&arg](std::string_view name) {
            return std::atoi(std::string(arg.substr(name.size())).c_str());
        };
        if (arg.starts_with("--seconds="))
            options.seconds = value("--seconds=");
        else if (arg.starts_with("--pairs="))
            options.pairs = value("--pairs=");
        else if (arg.starts_with("--gap-ms="))
            options.gapMs = value("--gap-ms=");
        else if (arg.starts_with("--rows="))
            options.rowsFile = std::string(arg.substr(7));
    }
    return options;
}

int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One round of the storm as an iproute2 batch: every pair is created and brought up, a
// quarter of them renamed (down, new name, up), a quarter moved half-way into the spare
// namespace, and then all deleted, which takes each peer with it wherever it lives. The
// namespace is as empty after a round as before it.
std::string StormBatch(int pairs, const std::string& spare) {
    std::string batch;
    for (int i = 0; i < pairs; ++i)
        batch += "link add sa" + std::to_string(i) + " type veth peer name sb" + std::to_string(i) +
                 "\n";
    for (int i = 0; i < pairs; ++i)
        batch +=
            "link set sa" + std::to_string(i) + " up\nlink set sb" + std::to_string(i) + " up\n";
    for (int i = 0; i < pairs; ++i) {
        const std::string n = std::to_string(i);
        if (i % 4 == 1)
            batch += "link set sa" + n + " down\nlink set sa" + n + " name sr" + n +
                     "\nlink set sr" + n + " up\n";
        else if (i % 4 == 2)
            batch += "link set sb" + n + " netns " + spare + "\n";
    }
    for (int i = 0; i < pairs; ++i)
        batch += std::string("link del ") + (i % 4 == 1 ? "sr" : "sa") + std::to_string(i) + "\n";
    return batch;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0.0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return values[at];
}

void PrintRows(const std::vector<quenmara::bench::TableRow>& rows, const Options& options) {
    quenmara::bench::PrintRows(rows, options.rowsFile);
}

int Skip(const std::string& why, const Options& options) {
    std::cout << "net-storm: skipped: " << why << '\n';
    PrintRows({{kTarget, "storm", "skipped: " + why, "-", "-", "-"}}, options);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    // Before any thread or socket, so that everything here lives in the namespace made now.
    if (geteuid() != 0)
        return Skip("needs root to make network namespaces of its own", options);
    if (unshare(CLONE_NEWNET) != 0)
        return Skip(std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno), options);
    // IPv6 would add addresses and announcements of its own to every link.
    for (const char* file : {"/proc/sys/net/ipv6/conf/all/disable_ipv6",
                             "/proc/sys/net/ipv6/conf/default/disable_ipv6"})
        std::ofstream(file) << "1\n";
    Run("ip link set lo up");

    // Moved ends go to a named namespace, which iproute2 can address from the batch.
    const std::string spare = "qnm-storm-" + std::to_string(getpid());
    if (Run("ip netns add " + spare) != 0)
        return Skip("cannot add the spare namespace " + spare, options);
    const std::string batchPath = "/tmp/" + spare + ".batch";
    std::ofstream(batchPath) << StormBatch(options.pairs, spare);

    quenmara::LinuxNetlinkSource source;
    quenmara::TMIBIfArray table;
    if (!source.ReadInterfaceTable(table)) {
        Run("ip netns del " + spare);
        return Skip("the first read failed", options);
    }

    // The storm: rounds of the batch back to back until told to stop. -force goes on past a
    // command that fails, so that one refusal does not end a round early.
    std::atomic<bool> stop = false;
    std::atomic<int> rounds = 0;
    std::thread storm([&] {
        while (!stop) {
            if (Run("ip -force -batch " + batchPath + " >/dev/null 2>&1") < 0)
                break;
            ++rounds;
        }
    });

    // The floor: one statistics dump of every link, as the read asks for it.
    quenmara::NetlinkSocket floorSocket;
    if (floorSocket.open() < 0) {
        stop = true;
        storm.join();
        Run("ip netns del " + spare);
        return Skip("no route netlink socket for the floor", options);
    }
    if_stats_msg floorRequest{};
    floorRequest.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    std::vector<double> floorMs;
    int floorInterrupted = 0;

    std::vector<double> readMs;
    int failed = 0;
    int failedInRow = 0;
    int longestFailedRun = 0;
    std::size_t largestTable = 0;
    const auto end = Clock::now() + std::chrono::seconds(options.seconds);
    while (Clock::now() < end) {
        quenmara::TMIBIfArray fresh;
        const auto started = Clock::now();
        const bool read = source.ReadInterfaceTable(fresh);
        readMs.push_back(Milliseconds(Clock::now() - started).count());
        if (read) {
            failedInRow = 0;
            largestTable = std::max(largestTable, fresh.size());
        } else {
            ++failed;
            longestFailedRun = std::max(longestFailedRun, ++failedInRow);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(options.gapMs));

        const auto floorStarted = Clock::now();
        bool interrupted = false;
        const int floorError = floorSocket.dump(
            RTM_GETSTATS, quenmara::AsBytes(floorRequest),
            [](std::uint16_t, std::span<const std::byte>) {}, interrupted);
        if (floorError == 0)
            floorMs.push_back(Milliseconds(Clock::now() - floorStarted).count());
        else
            floorSocket.open(); // a failed dump may leave replies queued
        floorInterrupted += interrupted ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(options.gapMs));
    }
    stop = true;
    storm.join();
    std::remove(batchPath.c_str());
    Run("ip netns del " + spare);

    const auto attempts = static_cast<int>(readMs.size());
    const double longest = readMs.empty() ? 0.0 : *std::max_element(readMs.begin(), readMs.end());
    const double median = Percentile(readMs, 0.5);
    const double p99 = Percentile(readMs, 0.99);
    const double floorLongest =
        floorMs.empty() ? 0.0 : *std::max_element(floorMs.begin(), floorMs.end());
    const double floorMedian = Percentile(floorMs, 0.5);
    const double floorP99 = Percentile(floorMs, 0.99);
    const quenmara::LinuxNetlinkSource::Activity& activity = source.activity();
    std::cout << "net-storm: " << options.seconds << " s, " << options.pairs
              << " veth pairs a round, " << rounds << " rounds of the storm done\n"
              << "net-storm: reads attempted " << attempts << ", failed " << failed
              << ", longest run of failures " << longestFailedRun << ", largest table "
              << largestTable << " rows\n"
              << "net-storm: read median " << quenmara::bench::Fixed(median, 3) << " ms, 99th "
              << quenmara::bench::Fixed(p99, 3) << " ms, longest "
              << quenmara::bench::Fixed(longest, 3) << " ms\n"
              << "net-storm: floor (one statistics dump, not read) " << floorMs.size() << " dumps, "
              << floorInterrupted << " flagged interrupted; median "
              << quenmara::bench::Fixed(floorMedian, 3) << " ms, 99th "
              << quenmara::bench::Fixed(floorP99, 3) << " ms, longest "
              << quenmara::bench::Fixed(floorLongest, 3) << " ms\n"
              << "net-storm: full link dumps " << activity.fullLinkDumps << ", statistics dumps "
              << activity.statsDumps << ", link lookups " << activity.linkLookups
              << ", speed queries " << activity.speedQueries << ", dumps interrupted "
              << activity.interruptedDumps << '\n';

    using quenmara::bench::Fixed;
    const std::string stormCase = std::to_string(options.pairs) + " veth pairs churned, " +
                                  std::to_string(options.seconds) + " s";
    PrintRows(
        {{kTarget, stormCase + ": reads failed / attempted",
          std::to_string(failed) + " / " + std::to_string(attempts),
          Fixed(attempts == 0 ? 0.0 : 100.0 * failed / attempts, 1) + "%", "-", "-"},
         {kTarget, stormCase + ": read median, 99th percentile, longest",
          Fixed(median, 2) + ", " + Fixed(p99, 2) + ", " + Fixed(longest, 2) + " ms", "-",
          "longest < " + Fixed(kLongestReadLimitMs, 0) + " ms",
          longest < kLongestReadLimitMs ? "yes" : "no"},
         {kTarget, stormCase + ": floor (statistics dump) median, 99th percentile, longest",
          Fixed(floorMedian, 2) + ", " + Fixed(floorP99, 2) + ", " + Fixed(floorLongest, 2) + " ms",
          "-", "-", "-"}},
        options);
    return 0;
}
