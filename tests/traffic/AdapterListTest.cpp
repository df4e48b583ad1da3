/*
 * Drives AdapterList through a ScriptedSource: each test edits the scripted interface and address
 * tables, calls poll() to hand one interface-table read and an AddressSnapshot to
 * AdapterList::Poll, and then checks the records, the selection and what the listener was told.
 * SetUp registers the listener before any poll, so the first poll's notifications are recorded
 * too. The tests cover first discovery, interfaces that vanish and come back, a missed sample,
 * removing disconnected records one at a time or all at once, identity changes while connected,
 * and an index taken over by another interface.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedSource.h"
#include "traffic/AdapterList.h"

namespace quenmara {
namespace {

using test::AddressRow;
using test::InterfaceRow;
using test::Ipv4;
using test::ScriptedSource;

// Writes down what the list told, one line a call, as a view would see it.
class RecordingListener : public AdapterListener {
public:
    // Writes the range as first+count, so a first poll of three interfaces shows as "appended
    // 0+3".
    void AdaptersAppended(std::size_t first, std::size_t count) override {
        calls.push_back("appended " + std::to_string(first) + "+" + std::to_string(count));
    }
    void AdapterRemoved(std::size_t position) override {
        calls.push_back("removed " + std::to_string(position));
    }
    void AdaptersCleared() override { calls.push_back("cleared"); }
    void AdapterIdentityChanged(std::size_t position) override {
        calls.push_back("identity " + std::to_string(position));
    }
    void SelectionChanged(int position) override {
        calls.push_back("selected " + std::to_string(position));
    }

    // Kept in the order the list made the calls; tests compare the whole vector or only its last
    // entry.
    std::vector<std::string> calls;
};

class AdapterListTest : public ::testing::Test {
protected:
    void SetUp() override { list.SetListener(&listener); }

    // The interface table is read here and the snapshot is built from the same source; the first
    // test checks that one poll makes just one address-table read for all its new adapters.
    AdapterList::PollResult poll() {
        TMIBIfArray table;
        // A scripted failure leaves table empty and marks the test failed; the missed-read path is
        // driven through MissSample instead.
        EXPECT_TRUE(source.ReadInterfaceTable(table));
        AddressSnapshot addresses(source);
        return list.Poll(table, addresses);
    }

    // Scripts interfaces A, B, C... with indexes 1, 2, 3... and addresses 10.0.0.1, .2, .3...
    void addInterfaces(int count) {
        for (int i = 0; i < count; ++i) {
            // The index is the table size plus one, so successive calls keep counting: two calls
            // of 2 give indexes 1 to 4, named A to D, each with address 10.0.0.index.
            const auto index = static_cast<std::uint32_t>(source.interfaces.size() + 1);
            source.interfaces.push_back(
                InterfaceRow(index, std::string(1, static_cast<char>('A' + index - 1))));
            source.addresses.push_back(AddressRow(Ipv4(10, 0, 0, index), index));
        }
    }

    // Raises the cumulative counters of every scripted row, so the next poll sees that much new
    // traffic on each interface.
    void addTraffic(std::uint64_t in, std::uint64_t out) {
        for (auto& row : source.interfaces) {
            row.dwInOctets += in;
            row.dwOutOctets += out;
        }
    }

    // Only the interface row goes; the interface's address row stays scripted.
    void vanish(std::uint32_t index) {
        std::erase_if(source.interfaces, [index](const auto& r) { return r.dwIndex == index; });
    }

    std::vector<std::string> descriptions() const {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < list.size(); ++i)
            result.push_back(list.at(i).AdapterDescription);
        return result;
    }

    std::string selected() const {
        return list.Selected() ? list.Selected()->AdapterDescription : "<none>";
    }

    ScriptedSource source;
    AdapterList list;
    RecordingListener listener;
};

TEST_F(AdapterListTest, FirstPollGivesOneRecordPerInterfaceInTableOrderAndSelectsTheFirst) {
    // Table order, not index order, decides record order: eth0 with index 7 comes first. Index 5
    // has no address row, so its record shows "!not_found!".
    source.interfaces = {InterfaceRow(7, "eth0"), InterfaceRow(3, "wlan0"), InterfaceRow(5, "")};
    source.addresses = {AddressRow(Ipv4(10, 0, 0, 5), 3), AddressRow(Ipv4(192, 168, 1, 10), 7),
                        AddressRow(Ipv4(192, 168, 1, 11), 7)};

    const AdapterList::PollResult result = poll();

    EXPECT_EQ(result.added, 3u);
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"eth0", "wlan0", ""}));
    EXPECT_EQ(list.at(0).IPAddress, "192.168.  1. 10") << "the lowest of its addresses";
    EXPECT_EQ(list.at(2).IPAddress, "!not_found!");
    EXPECT_EQ(selected(), "eth0");
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"appended 0+3", "selected 0"}));
    EXPECT_EQ(source.addressReads, 1) << "one address table read serves every new adapter";
    // FindTraffic looks up by interface index: 3 finds wlan0 at position 1, and 4, which was never
    // scripted, finds nothing.
    EXPECT_EQ(list.FindTraffic(3), &list.at(1));
    EXPECT_EQ(list.FindTraffic(4), nullptr);
}

TEST_F(AdapterListTest, VanishedInterfaceIsDisconnectedForGoodAndNeverGetsASecondRecord) {
    addInterfaces(2);
    poll();
    // Copied so the very same row, counters included, can be put back after it has vanished.
    const MIB_IFROW vanished = source.row(1);
    vanish(1);
    EXPECT_EQ(poll().disconnected, 1u);
    TTraffic& a = list.at(0);
    EXPECT_FALSE(a.Connected);
    EXPECT_FALSE(a.Running);
    EXPECT_TRUE(list.at(1).Connected);

    // The index comes back with traffic: the record only ages, it does not count again.
    source.interfaces.insert(source.interfaces.begin(), vanished);
    source.row(1).dwInOctets += 5000;
    const AdapterList::PollResult back = poll();
    EXPECT_EQ(back.added, 0u);
    EXPECT_EQ(back.disconnected, 0u);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(a.Connected);
    EXPECT_EQ(a.TotalIn, 0u);
    EXPECT_EQ(a.ActiveFor, 1u) << "aged by the poll that found it again";
}

// Selecting C and then adding D shows that a poll bringing a new interface moves the selection
// back to position 0 and reports it.
TEST_F(AdapterListTest, NewInterfaceSelectsTheFirstRecord) {
    addInterfaces(3);
    poll();
    list.Select(2);
    EXPECT_EQ(selected(), "C");
    addInterfaces(1);
    poll();
    EXPECT_EQ(list.size(), 4u);
    EXPECT_EQ(selected(), "A");
    EXPECT_EQ(listener.calls.back(), "selected 0");
}

// Trace: the second poll counts 100 in; MissSample adds a second to ActiveFor without counting the
// 300 added meanwhile; the next poll counts 300 + 100 = 400 in one step, so TotalIn reaches 100 +
// 400 = 500 and ActiveFor 3.
TEST_F(AdapterListTest, FailedReadAgesEveryRecordAndTheNextReadCountsWhatPassed) {
    addInterfaces(2);
    poll();
    addTraffic(100, 100);
    poll();
    addTraffic(300, 0);
    list.MissSample();
    EXPECT_EQ(list.at(0).ActiveFor, 2u) << "durations keep up with the clock";
    EXPECT_EQ(list.at(0).TotalIn, 100u);
    EXPECT_TRUE(list.at(0).Connected);

    addTraffic(100, 0);
    poll();
    EXPECT_EQ(list.at(0).OctInSec, 400u) << "nothing lost across the failed read";
    EXPECT_EQ(list.at(0).TotalIn, 500u);
    EXPECT_EQ(list.at(0).ActiveFor, 3u);

    source.interfaces.clear();
    EXPECT_EQ(poll().disconnected, 2u) << "an empty table is an answer: every adapter is gone";
}

// One case: how many adapters, the position whose interface vanishes, the descriptions left after
// removal and the selection expected then.
struct RemoveCase {
    int items;
    int removed;
    std::vector<std::string> remaining;
    std::string selected;
};

class RemoveSelected : public AdapterListTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveSelected, RemovesOnlyTheDisconnectedRecordAndKeepsTheOthersAsTheyWere) {
    const RemoveCase& c = GetParam();
    addInterfaces(c.items);
    poll();
    addTraffic(3000, 700);
    // Index removed + 1 is the record at position removed, because addInterfaces numbers from 1 in
    // table order.
    vanish(static_cast<std::uint32_t>(c.removed + 1));
    poll();
    list.Select(c.removed);

    // The address and figures of each surviving record, to prove RemoveSelected keeps the same
    // objects rather than building them anew.
    struct Kept {
        const TTraffic* record;
        std::uint64_t totalIn;
        std::uint32_t activeFor;
    };
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (static_cast<int>(i) != c.removed)
            kept.push_back({&list.at(i), list.at(i).TotalIn, list.at(i).ActiveFor});
    }

    EXPECT_TRUE(list.RemoveSelected());

    EXPECT_EQ(descriptions(), c.remaining);
    EXPECT_EQ(selected(), c.selected);
    ASSERT_EQ(list.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(&list.at(i), kept[i].record) << "not created afresh";
        EXPECT_EQ(kept[i].record->TotalIn, kept[i].totalIn);
        EXPECT_EQ(kept[i].record->ActiveFor, kept[i].activeFor);
    }
    EXPECT_EQ(list.FindTraffic(static_cast<std::uint32_t>(c.removed + 1)), nullptr);
}

// Each case names where the selection must land after the removal; the last one empties the list
// and leaves nothing selected.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RemoveSelected,
    ::testing::Values(RemoveCase{3, 1, {"A", "C"}, "A"}, RemoveCase{3, 0, {"B", "C"}, "C"},
                      RemoveCase{3, 2, {"A", "B"}, "A"}, RemoveCase{4, 3, {"A", "B", "C"}, "B"},
                      RemoveCase{2, 1, {"A"}, "A"}, RemoveCase{2, 0, {"B"}, "B"},
                      RemoveCase{1, 0, {}, "<none>"}));

// With the selection on a connected record, RemoveSelected returns false and the listener is told
// nothing.
TEST_F(AdapterListTest, RemoveLeavesAConnectedRecordAloneAndTellsNothing) {
    addInterfaces(2);
    poll();
    listener.calls.clear();
    EXPECT_FALSE(list.RemoveSelected());
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(selected(), "A");
    EXPECT_TRUE(listener.calls.empty());
}

// A container host: a thousand adapters came and went, a few stayed.
TEST_F(AdapterListTest, RemoveDisconnectedKeepsEveryConnectedRecordAndItsFigures) {
    addInterfaces(1000);
    poll();
    addTraffic(4096, 1024);
    // Indexes whose remainder by 100 is 7 survive (7, 107, ... 907): ten records, record i holding
    // index 100 * i + 7, while the other 990 are disconnected.
    for (std::uint32_t index = 1; index <= 1000; ++index) {
        if (index % 100 != 7)
            vanish(index);
    }
    poll();
    // Position 506 holds index 507, a survivor; after the removal it sits at position 5, hence
    // "selected 5".
    list.Select(507 - 1); // a connected one: it stays selected
    listener.calls.clear();

    EXPECT_EQ(list.RemoveDisconnected(), 990u);

    ASSERT_EQ(list.size(), 10u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list.at(i).IfIndex, 100 * i + 7);
        EXPECT_TRUE(list.at(i).Connected);
        EXPECT_EQ(list.at(i).TotalIn, 4096u);
        EXPECT_EQ(list.FindTraffic(list.at(i).IfIndex), &list.at(i));
    }
    EXPECT_EQ(list.Selected()->IfIndex, 507u);
    // The bulk removal is told as one clear and one append of the survivors, not as 990 single
    // removals.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"cleared", "appended 0+10", "selected 5"}));
    EXPECT_EQ(list.FindTraffic(8), nullptr);

    // The same command with nothing disconnected changes nothing.
    listener.calls.clear();
    EXPECT_EQ(list.RemoveDisconnected(), 0u);
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(AdapterListTest, RemoveDisconnectedMovesARemovedSelectionAsRemoveDoes) {
    addInterfaces(5); // A B C D E; B and D vanish
    poll();
    vanish(2);
    vanish(4);
    poll();
    list.Select(3); // D
    list.RemoveDisconnected();
    // Left: A C E, D's place being after C: the same as removing D alone from A C D E.
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"A", "C", "E"}));
    EXPECT_EQ(selected(), "C");

    // Then every remaining record disconnects, and removing them leaves an empty list with no
    // selection.
    vanish(1);
    vanish(3);
    vanish(5);
    poll();
    list.RemoveDisconnected();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(selected(), "<none>");
}

TEST_F(AdapterListTest, IdentityFollowsTheInterfaceWhileItIsConnected) {
    source.interfaces = {InterfaceRow(1, "eth0"), InterfaceRow(2, "wlan0")};
    poll();
    ASSERT_EQ(list.at(1).IPAddress, "!not_found!");
    listener.calls.clear();

    // An address arrives after the first poll (DHCP, a VPN coming up).
    source.addresses = {AddressRow(Ipv4(192, 0, 2, 7), 2)};
    poll();
    EXPECT_EQ(list.at(1).IPAddress, "192.  0.  2.  7");
    EXPECT_EQ(listener.calls, std::vector<std::string>{"identity 1"});

    // A rename and a new hardware address.
    MIB_IFROW renamed = InterfaceRow(2, "wlan0 (office)");
    renamed.bPhysAddr[0] = 0x0A;
    renamed.dwInOctets = source.row(2).dwInOctets;
    // The inbound counter is carried over so the rename and new hardware address come with no new
    // traffic.
    source.row(2) = renamed;
    poll();
    EXPECT_EQ(list.at(1).AdapterDescription, "wlan0 (office)");
    EXPECT_EQ(list.at(1).MACAddress, "0A-00-00-00-00-02");

    // A failed read of the address table says nothing about the addresses: they stay.
    source.failAddressRead = true;
    listener.calls.clear();
    poll();
    EXPECT_EQ(list.at(1).IPAddress, "192.  0.  2.  7");
    EXPECT_TRUE(listener.calls.empty());
    source.failAddressRead = false;

    // The address goes away.
    source.addresses.clear();
    poll();
    EXPECT_EQ(list.at(1).IPAddress, "!not_found!");

    // Nothing changed: nothing told.
    listener.calls.clear();
    poll();
    EXPECT_TRUE(listener.calls.empty());

    // A disconnected record keeps what it last showed, even when its index comes back.
    source.addresses = {AddressRow(Ipv4(192, 0, 2, 7), 1)};
    const MIB_IFROW eth0 = source.row(1);
    vanish(1);
    poll();
    source.interfaces.push_back(eth0);
    // The returning row has a changed description, yet the record keeps "eth0" and the missing
    // address it showed when it disconnected, even though index 1 now has an address.
    source.row(1).bDescr[0] = 'X';
    poll();
    EXPECT_EQ(list.at(0).IPAddress, "!not_found!");
    EXPECT_EQ(list.at(0).AdapterDescription, "eth0");
}

// Another interface takes a vanished one's index between two polls, with counters far
// below the old ones: the record carries on without inventing the difference.
TEST_F(AdapterListTest, IndexTakenOverBetweenPollsInventsNoTraffic) {
    // The counters fall from about 9e9 and 7e9 to 1,500 and 700; the test expects no rate, peak or
    // total from that drop, while the description follows the new row.
    source.interfaces = {InterfaceRow(4, "veth-old", 9'000'000'000ull, 7'000'000'000ull)};
    poll();
    source.interfaces = {InterfaceRow(4, "veth-new", 1'500, 700)};
    poll();
    TTraffic& record = list.at(0);
    EXPECT_EQ(record.OctInSec, 0u);
    EXPECT_EQ(record.PeakInSec, 0u);
    EXPECT_EQ(record.TotalOut, 0u);
    EXPECT_EQ(record.AdapterDescription, "veth-new");

    // 2,000 octets after the takeover must show as exactly 2,000 in that second.
    source.row(4).dwInOctets += 2'000;
    poll();
    EXPECT_EQ(record.OctInSec, 2'000u) << "counts normally from the new baseline";
}

} // namespace
} // namespace quenmara
