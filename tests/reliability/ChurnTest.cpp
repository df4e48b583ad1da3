// The real window on the real interface source while interfaces come and go under it: in a
// network namespace of the test's own, a thread creates a few hundred veth pairs, deletes,
// renames and moves some of them to another namespace, and gives freed indexes to new pairs,
// while the window polls back to back. Afterwards every index ever read has exactly one tab,
// the right ones are disconnected, the present ones count, and Remove clears the vanished
// without touching the rest.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "LinkControl.h"
#include "window/MainFormUnit.h"
#include "Namespaces.h"
#include "window/TabSet.h"
#include "QtTestRunner.h"

using quenmara::TTraffic;
using quenmara::test::IndexOf;
using quenmara::test::LinkControl;

namespace {

std::string g_skipReason;

constexpr int kPairs = 300;
// Pairs alive at once: enough for a table of some size, few enough to keep polls quick.
constexpr std::size_t kLivePairs = 40;
constexpr std::size_t kFrameBytes = 100;
constexpr int kFrames = 7;

// The real source, and what each of its successful interface reads returned.
class RecordingSource : public quenmara::InterfaceSource {
public:
    explicit RecordingSource(quenmara::InterfaceSource& real) : m_real(real) {}

    bool ReadInterfaceTable(quenmara::TMIBIfArray& table) override {
        if (!m_real.ReadInterfaceTable(table)) {
            ++failedReads;
            return false;
        }
        std::set<std::uint32_t> indexes;
        for (const auto& row : table)
            indexes.insert(row.dwIndex);
        if (indexes.size() != table.size())
            ++tablesWithRepeatedIndexes;
        reads.push_back(std::move(indexes));
        return true;
    }

    bool ReadAddressTable(quenmara::TMibIPAddrArray& table) override {
        return m_real.ReadAddressTable(table);
    }

    std::vector<std::set<std::uint32_t>> reads;
    int failedReads = 0;
    int tablesWithRepeatedIndexes = 0;

private:
    quenmara::InterfaceSource& m_real;
};

struct Pair {
    std::string a;
    std::string b;
    int aIndex = 0;
    int bIndex = 0;
    bool bMoved = false; // b lives in the spare namespace now
};

// Plays the churn from its own thread, in the process's namespace, with its own socket.
class Churn {
public:
    explicit Churn(int spareNamespace) : m_spare(spareNamespace) {}

    void run() {
        for (int i = 0; i < kPairs && errors.empty(); ++i) {
            create(i);
            actOnAnOlderPair(i);
            while (live.size() > kLivePairs)
                removeOldest();
            // Room for the polls to see each step, and some steps to fall inside a dump.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    std::deque<Pair> live;
    std::vector<std::string> errors;
    int created = 0;
    int deleted = 0;
    int renamed = 0;
    int moved = 0;
    int reusedIndexes = 0;

private:
    void check(int result, const std::string& what) {
        if (result < 0)
            errors.push_back(what + ": " + std::strerror(-result));
    }

    void create(int i) {
        Pair pair{"ca" + std::to_string(i), "cb" + std::to_string(i)};
        // Every tenth pair takes an index that an earlier interface left behind, so a poll
        // may meet a new interface under an index it has a record for.
        int wanted = 0;
        if (i % 10 == 9 && !m_freeIndexes.empty()) {
            wanted = m_freeIndexes.front();
            m_freeIndexes.pop_front();
        }
        const int result = m_control.createVethPair(pair.a, pair.b, wanted);
        check(result, "create " + pair.a);
        if (result < 0)
            return;
        pair.aIndex = IndexOf(pair.a);
        pair.bIndex = IndexOf(pair.b);
        if (wanted != 0) {
            ++reusedIndexes;
            if (pair.aIndex != wanted)
                errors.push_back(pair.a + " did not get index " + std::to_string(wanted));
        }
        check(m_control.setUp(pair.aIndex), "up " + pair.a);
        check(m_control.setUp(pair.bIndex), "up " + pair.b);
        live.push_back(pair);
        ++created;
    }

    void actOnAnOlderPair(int i) {
        if (live.size() < 2)
            return;
        const std::size_t at = static_cast<std::size_t>(i * 7) % (live.size() - 1);
        Pair& pair = live[at];
        switch (i % 4) {
        case 0:
            removeAt(at);
            break;
        case 1: {
            // A link must be down to take a new name.
            const std::string name = "rn" + std::to_string(i);
            check(m_control.setUp(pair.aIndex, false), "down " + pair.a);
            check(m_control.rename(pair.aIndex, name), "rename " + pair.a);
            check(m_control.setUp(pair.aIndex), "up " + name);
            pair.a = name;
            ++renamed;
            break;
        }
        case 2:
            if (!pair.bMoved) {
                check(m_control.moveToNamespace(pair.bIndex, m_spare), "move " + pair.b);
                pair.bMoved = true;
                m_freeIndexes.push_back(pair.bIndex);
                ++moved;
            }
            break;
        default:
            break;
        }
    }

    void removeOldest() { removeAt(0); }

    void removeAt(std::size_t at) {
        const Pair pair = live[at];
        // Deleting one end takes the other with it, in whichever namespace it is.
        check(m_control.remove(pair.aIndex), "delete " + pair.a);
        m_freeIndexes.push_back(pair.aIndex);
        if (!pair.bMoved)
            m_freeIndexes.push_back(pair.bIndex);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
        ++deleted;
    }

    LinkControl m_control;
    int m_spare;
    std::deque<int> m_freeIndexes;
};

// Sends count Ethernet frames of kFrameBytes out of the interface.
void SendFrames(int index, int count) {
    quenmara::test::FrameSender sender(index, kFrameBytes);
    ASSERT_TRUE(sender.isOpen()) << std::strerror(errno);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(sender.send(), static_cast<long>(kFrameBytes)) << std::strerror(errno);
}

void SendToLoopback(int count) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9); // discard: nobody listens, the kernel counts and drops it
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char payload[200] = {};
    for (int i = 0; i < count; ++i)
        sendto(fd, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

// The interfaces of the process's namespace as the kernel lists them: index to name.
std::map<std::uint32_t, std::string> PresentInterfaces() {
    std::map<std::uint32_t, std::string> present;
    if (struct if_nameindex* list = if_nameindex()) {
        for (const struct if_nameindex* entry = list; entry->if_index != 0; ++entry)
            present[entry->if_index] = entry->if_name;
        if_freenameindex(list);
    }
    return present;
}

// The figures that Remove must leave alone.
struct Figures {
    const TTraffic* record;
    std::uint64_t totalIn, totalOut;
    std::uint32_t activeFor, inSamples, outSamples;
    std::uint64_t peakIn, peakOut;
    quenmara::TDateTime startedAt;
    bool operator==(const Figures&) const = default;
};

Figures FiguresOf(const TTraffic& t) {
    return {&t,           t.TotalIn,   t.TotalOut,   t.ActiveFor, t.InSamples,
            t.OutSamples, t.PeakInSec, t.PeakOutSec, t.StartedAt};
}

TEST(Churn, OneTabPerIndexAndRemoveClearsOnlyTheVanished) {
    if (!g_skipReason.empty())
        GTEST_SKIP() << g_skipReason;
    const int spare = quenmara::test::OpenSpareNamespace();
    ASSERT_GE(spare, 0) << std::strerror(-spare);
    // Closing it ends the spare namespace and the pair ends moved there, also on failure.
    const std::unique_ptr<const int, void (*)(const int*)> spareGuard(
        &spare, [](const int* fd) { close(*fd); });

    const auto real = quenmara::CreateSystemSource();
    RecordingSource source(*real);
    quenmara::AdapterList adapters;
    TMainForm form(source, adapters);
    form.show();
    auto* tabs = form.findChild<TabSet*>(QStringLiteral("TrafficTabs"));
    auto* remove = form.findChild<QPushButton*>(QStringLiteral("RemoveInactiveButton"));
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(remove, nullptr);

    auto poll = [&form] {
        form.TimerTimer();
        QCoreApplication::sendPostedEvents(); // what the event loop does between ticks
    };

    const auto start = std::chrono::steady_clock::now();
    Churn churn(spare);
    std::atomic<bool> churning = true;
    std::thread churner([&] {
        churn.run();
        churning = false;
    });
    int pollsDuringChurn = 0;
    while (churning) {
        poll();
        ++pollsDuringChurn;
    }
    churner.join();
    for (const std::string& error : churn.errors)
        ADD_FAILURE() << error;
    ASSERT_TRUE(churn.errors.empty());
    // Two quiet polls: the first sees the final table, the second finds it unchanged.
    poll();
    poll();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // What the source read, poll by poll, says what the list must hold.
    ASSERT_FALSE(source.reads.empty());
    EXPECT_EQ(source.tablesWithRepeatedIndexes, 0);
    std::set<std::uint32_t> everSeen;
    std::set<std::uint32_t> goneOnce; // missing from a read after being seen
    for (const auto& read : source.reads) {
        for (std::uint32_t index : everSeen) {
            if (!read.contains(index))
                goneOnce.insert(index);
        }
        everSeen.insert(read.begin(), read.end());
    }
    const auto present = PresentInterfaces();
    std::set<std::uint32_t> presentIndexes;
    for (const auto& [index, name] : present)
        presentIndexes.insert(index);
    EXPECT_EQ(source.reads.back(), presentIndexes) << "the last read is the kernel's table";

    std::map<std::uint32_t, int> tabsPerIndex;
    int disconnected = 0;
    for (int i = 0; i < tabs->itemCount(); ++i) {
        const TTraffic* t = (&adapters.at(static_cast<std::size_t>(i)));
        ASSERT_NE(t, nullptr);
        ++tabsPerIndex[t->IfIndex];
        disconnected += !t->Connected;
        // A record once disconnected stays so, even when its index is back.
        EXPECT_EQ(t->Connected, !goneOnce.contains(t->IfIndex)) << "index " << t->IfIndex;
        EXPECT_EQ(t->Running, t->Connected) << "index " << t->IfIndex;
    }
    for (const auto& [index, count] : tabsPerIndex)
        EXPECT_EQ(count, 1) << "tabs for index " << index;
    std::set<std::uint32_t> tabbed;
    for (const auto& [index, count] : tabsPerIndex)
        tabbed.insert(index);
    EXPECT_EQ(tabbed, everSeen);

    std::printf("churn: %d pairs created, %d deleted, %d renamed, %d moved away, %d indexes "
                "reused; %d polls (%zu reads, %d failed) in %.1f s; %zu indexes seen, %d tabs, "
                "%d disconnected, %zu present\n",
                churn.created, churn.deleted, churn.renamed, churn.moved, churn.reusedIndexes,
                pollsDuringChurn + 2, source.reads.size(), source.failedReads, seconds,
                everSeen.size(), tabs->itemCount(), disconnected, present.size());
    EXPECT_GE(churn.created, kPairs);
    EXPECT_GT(disconnected, kPairs) << "most interfaces should have come and gone";

    // The present ones count: frames out of one end of each pair whose ends are both here
    // are sent by it and received by the other, octet for octet.
    for (const Pair& pair : churn.live) {
        if (!pair.bMoved)
            SendFrames(pair.aIndex, kFrames);
    }
    SendToLoopback(5);
    poll();
    const std::uint32_t octets = kFrames * kFrameBytes;
    int counted = 0;
    for (const Pair& pair : churn.live) {
        const TTraffic* a = adapters.FindTraffic(static_cast<std::uint32_t>(pair.aIndex));
        ASSERT_NE(a, nullptr) << pair.a;
        if (pair.bMoved || !a->Connected)
            continue;
        const TTraffic* b = adapters.FindTraffic(static_cast<std::uint32_t>(pair.bIndex));
        ASSERT_NE(b, nullptr) << pair.b;
        EXPECT_EQ(a->OctOutSec, octets) << pair.a;
        if (b->Connected) {
            EXPECT_EQ(b->OctInSec, octets) << pair.b;
        }
        ++counted;
    }
    const TTraffic* loopback = adapters.FindTraffic(static_cast<std::uint32_t>(IndexOf("lo")));
    ASSERT_NE(loopback, nullptr);
    EXPECT_TRUE(loopback->Connected && loopback->Running);
    EXPECT_GE(loopback->OctInSec, 5u * 200u);
    EXPECT_GT(counted, 0);

    // Remove every disconnected adapter, each selected first, as a user would.
    std::map<std::uint32_t, Figures> kept;
    for (int i = 0; i < tabs->itemCount(); ++i) {
        const TTraffic* t = (&adapters.at(static_cast<std::size_t>(i)));
        if (t->Connected)
            kept.emplace(t->IfIndex, FiguresOf(*t));
    }
    for (int i = tabs->itemCount() - 1; i >= 0; --i) {
        if ((&adapters.at(static_cast<std::size_t>(i)))->Connected)
            continue;
        tabs->setTabIndex(i);
        ASSERT_EQ(form.SelectedTraffic(), (&adapters.at(static_cast<std::size_t>(i))));
        QTest::mouseClick(remove, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_EQ(tabs->itemCount(), static_cast<int>(kept.size()));
    for (int i = 0; i < tabs->itemCount(); ++i) {
        const TTraffic* t = (&adapters.at(static_cast<std::size_t>(i)));
        ASSERT_TRUE(kept.contains(t->IfIndex)) << "index " << t->IfIndex;
        EXPECT_TRUE(FiguresOf(*t) == kept.at(t->IfIndex)) << "index " << t->IfIndex;
    }

    // A present interface whose record was removed comes back as a new one; none twice.
    poll();
    std::set<std::uint32_t> afterRemove;
    for (int i = 0; i < tabs->itemCount(); ++i) {
        const TTraffic* t = (&adapters.at(static_cast<std::size_t>(i)));
        EXPECT_TRUE(afterRemove.insert(t->IfIndex).second) << "two tabs for " << t->IfIndex;
        EXPECT_TRUE(t->Connected && t->Running) << "index " << t->IfIndex;
    }
    EXPECT_EQ(afterRemove, presentIndexes);
}

} // namespace

int main(int argc, char** argv) {
    // Before Qt starts any thread, so that the whole process lives in the new namespace.
    g_skipReason = quenmara::test::EnterOwnNetworkNamespace();
    return RunQtTests(argc, argv);
}
