// Exact counting against the real kernel, in a network namespace of the test's own: a freeze
// across more than 4 GiB of traffic, and an interface index taken over by another interface.
// Needs root; skips without it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "LinkControl.h"
#include "Namespaces.h"
#include "net/linux/LinuxNetlinkSource.h"
#include "traffic/AdapterList.h"

namespace quenmara {
namespace {

std::string g_skipReason;

int RunCommand(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    if (output)
        *output = text;
    return pclose(pipe);
}

struct KernelCounters {
    std::uint64_t rxBytes = 0;
    std::uint64_t txBytes = 0;
};

// What iproute2 reports of the link's 64-bit counters.
KernelCounters CountersOf(const std::string& name) {
    std::string output;
    EXPECT_EQ(RunCommand("ip -s -j link show dev " + name, &output), 0) << output;
    const auto links = nlohmann::json::parse(output, nullptr, false);
    if (!links.is_array() || links.empty()) {
        ADD_FAILURE() << "ip said: " << output;
        return {};
    }
    const auto& stats = links[0]["stats64"];
    return {stats["rx"]["bytes"].get<std::uint64_t>(), stats["tx"]["bytes"].get<std::uint64_t>()};
}

// Sends frames of frameBytes out of the interface until at least target octets went or the
// time is up, calling tick every 100 ms. Nobody listens for their EtherType; the peer counts
// them and drops them. Returns the octets sent.
std::uint64_t Blast(int index, std::size_t frameBytes, std::uint64_t target,
                    std::chrono::steady_clock::duration limit, const std::function<void()>& tick) {
    test::FrameSender sender(index, frameBytes);
    EXPECT_TRUE(sender.isOpen()) << std::strerror(errno);
    if (!sender.isOpen())
        return 0;
    const auto start = std::chrono::steady_clock::now();
    constexpr auto kTick = std::chrono::milliseconds(100);
    auto nextTick = start + kTick;
    std::uint64_t sent = 0;
    while (sent < target && std::chrono::steady_clock::now() - start < limit) {
        for (int i = 0; i < 256 && sent < target; ++i) {
            const long n = sender.send();
            if (n == -ENOBUFS)
                continue;
            EXPECT_EQ(n, static_cast<long>(frameBytes)) << std::strerror(static_cast<int>(-n));
            if (n < 0)
                return sent;
            sent += static_cast<std::uint64_t>(n);
        }
        if (std::chrono::steady_clock::now() >= nextTick) {
            tick();
            nextTick += kTick;
        }
    }
    return sent;
}

class ExactCounting : public ::testing::Test {
protected:
    void SetUp() override {
        if (!g_skipReason.empty())
            GTEST_SKIP() << g_skipReason;
        ASSERT_TRUE(control.isOpen());
    }

    // One poll of the program: the table read whole, handed to the list.
    void poll() {
        TMIBIfArray table;
        ASSERT_TRUE(source.ReadInterfaceTable(table));
        AddressSnapshot addresses(source);
        list.Poll(table, addresses);
    }

    int createPair(const std::string& a, const std::string& b, int index = 0) {
        EXPECT_EQ(control.createVethPair(a, b, index), 0);
        const int ia = test::IndexOf(a);
        const int ib = test::IndexOf(b);
        EXPECT_EQ(control.setUp(ia), 0);
        EXPECT_EQ(control.setUp(ib), 0);
        return ia;
    }

    test::LinkControl control;
    LinuxNetlinkSource source;
    AdapterList list;
};

// 4.5 GiB is more than a 32-bit counter holds, so only exact 64-bit counting of a freeze gets
// this right. The flow is bounded in time; what it moved is what is claimed.
TEST_F(ExactCounting, FirstSampleAfterAFreezeHoldsExactlyWhatTheKernelCounted) {
    const int sender = createPair("qx-send", "qx-recv");
    const int receiver = test::IndexOf("qx-recv");
    // Large frames: fewer system calls for the same octets.
    ASSERT_EQ(RunCommand("ip link set dev qx-send mtu 65000"), 0);
    ASSERT_EQ(RunCommand("ip link set dev qx-recv mtu 65000"), 0);
    poll();
    TTraffic* record = list.FindTraffic(static_cast<std::uint32_t>(receiver));
    ASSERT_NE(record, nullptr);
    poll(); // a counted sample: the baseline of the freeze
    const KernelCounters before = CountersOf("qx-recv");
    record->Freeze();

    constexpr std::uint64_t kTarget = 4'831'838'208; // 4.5 GiB
    const std::uint64_t sent = Blast(sender, 65000, kTarget, std::chrono::seconds(30), [this] {
        // The program goes on polling while the record is frozen.
        poll();
    });
    poll();
    const KernelCounters after = CountersOf("qx-recv");
    const std::uint64_t counted = after.rxBytes - before.rxBytes;
    ASSERT_GE(counted, sent) << "every frame sent arrives at the peer";
    EXPECT_EQ(record->TotalIn, 0u) << "nothing counted while frozen";

    record->UnFreeze();
    poll();
    std::printf("freeze: moved %llu octets in frames (%s 2^32); the kernel counted %llu, the "
                "first sample after the freeze holds %llu\n",
                static_cast<unsigned long long>(sent),
                sent > (std::uint64_t{1} << 32) ? "more than" : "NOT more than",
                static_cast<unsigned long long>(counted),
                static_cast<unsigned long long>(record->OctInSec));
    EXPECT_EQ(record->OctInSec, counted);
    EXPECT_EQ(record->TotalIn, counted);
    EXPECT_EQ(record->PeakInSec, counted);
    EXPECT_EQ(record->InSamples, 1u);
    EXPECT_EQ(control.remove(sender), 0);
}

// ip link add ... index N: the index of a deleted interface is given to a new one, either
// between two polls or after a poll saw it missing. The old record shows no jump either way.
TEST_F(ExactCounting, IndexTakenOverByANewInterfaceInventsNoTraffic) {
    constexpr int kIndex = 4242;
    createPair("qx-old", "qx-oldpeer", kIndex);
    ASSERT_EQ(test::IndexOf("qx-old"), kIndex);
    poll();
    TTraffic* record = list.FindTraffic(kIndex);
    ASSERT_NE(record, nullptr);
    // The old interface carries some traffic, so its counters stand well above a new one's.
    Blast(test::IndexOf("qx-oldpeer"), 1500, 3'000'000, std::chrono::seconds(5), [] {});
    poll();
    ASSERT_GE(record->OctInSec, 3'000'000u);

    // Taken over between two polls: the reading goes down, which is a new counter.
    ASSERT_EQ(control.remove(kIndex), 0);
    createPair("qx-new", "qx-newpeer", kIndex);
    poll();
    EXPECT_TRUE(record->Connected);
    EXPECT_EQ(record->OctInSec, 0u) << "no false jump";
    EXPECT_EQ(record->AdapterDescription, "qx-new") << "the record follows the interface";
    const std::uint64_t peak = record->PeakInSec;
    const KernelCounters before = CountersOf("qx-new");
    Blast(test::IndexOf("qx-newpeer"), 1500, 15'000, std::chrono::seconds(5), [] {});
    poll();
    EXPECT_EQ(record->OctInSec, CountersOf("qx-new").rxBytes - before.rxBytes)
        << "counts exactly from the new baseline";
    EXPECT_EQ(record->PeakInSec, peak);

    // Taken over after a poll saw the index missing: the record is disconnected for good.
    ASSERT_EQ(control.remove(kIndex), 0);
    poll();
    EXPECT_FALSE(record->Connected);
    const std::uint64_t total = record->TotalIn;
    createPair("qx-third", "qx-thirdpeer", kIndex);
    Blast(test::IndexOf("qx-thirdpeer"), 1500, 15'000, std::chrono::seconds(5), [] {});
    poll();
    EXPECT_EQ(record->TotalIn, total);
    EXPECT_FALSE(record->Connected);
    int recordsOfTheIndex = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        recordsOfTheIndex += list.at(i).IfIndex == static_cast<std::uint32_t>(kIndex);
    EXPECT_EQ(recordsOfTheIndex, 1) << "never two records for one index";
    EXPECT_EQ(control.remove(kIndex), 0);
}

} // namespace
} // namespace quenmara

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread starts, so that the whole process lives in the new namespace.
    quenmara::g_skipReason = quenmara::test::EnterOwnNetworkNamespace();
    return RUN_ALL_TESTS();
}
