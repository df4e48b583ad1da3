// Rows the monitor must show without crashing, dropping text or reading past them: names and
// aliases in bytes that are not UTF-8, hardware addresses longer than the row holds, counts
// larger than the row, and a table of ten thousand interfaces. The kernel tests run in a
// network namespace of the test's own and skip without root.

#include <gtest/gtest.h>

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include "net/IPHelper.h"
#include "net/SystemSource.h"
#include "window/LabeledEdit.h"
#include "LinkControl.h"
#include "window/MainFormUnit.h"
#include "Namespaces.h"
#include "net/linux/NetlinkParser.h"
#include "ScriptedSource.h"
#include "window/TabSet.h"
#include "QtTestRunner.h"

using quenmara::MIB_IFROW;
using quenmara::test::AddressRow;
using quenmara::test::InterfaceRow;
using quenmara::test::Ipv4;
using quenmara::test::ScriptedSource;

namespace {

std::string g_skipReason;

// ---- Cutting a description that does not fit the row -----------------------------------

// The payload of an RTM_NEWLINK message with a name and an alias.
std::vector<std::byte> LinkPayload(const std::string& name, const std::string& alias) {
    std::vector<std::byte> bytes(NLMSG_ALIGN(sizeof(ifinfomsg)));
    ifinfomsg info{};
    info.ifi_index = 5;
    std::memcpy(bytes.data(), &info, sizeof info);
    for (const auto& [type, text] :
         {std::pair{IFLA_IFNAME, name}, std::pair{IFLA_IFALIAS, alias}}) {
        const nlattr header{static_cast<std::uint16_t>(NLA_HDRLEN + text.size() + 1),
                            static_cast<std::uint16_t>(type)};
        const std::size_t at = bytes.size();
        bytes.resize(at + NLA_ALIGN(header.nla_len));
        std::memcpy(bytes.data() + at, &header, sizeof header);
        std::memcpy(bytes.data() + at + NLA_HDRLEN, text.data(), text.size());
    }
    return bytes;
}

struct CutCase {
    const char* name;
    std::string alias;    // after "eth0 (", so its byte i lands at byte 6 + i of the text
    std::size_t expected; // bytes of the alias kept
};

// By name, so that the test's name in CTest stays the same from build to build.
void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class DescriptionCut : public ::testing::TestWithParam<CutCase> {};

// The row holds 255 bytes of text. A cut through a UTF-8 character moves back to its start,
// and no further: bytes that are not UTF-8 are kept, to be shown as replacement characters.
TEST_P(DescriptionCut, KeepsEveryByteButASplitCharacter) {
    const CutCase& c = GetParam();
    const std::vector<std::byte> payload = LinkPayload("eth0", c.alias);
    quenmara::LinkMessage link;
    ASSERT_TRUE(quenmara::ParseLinkMessage(payload, link));
    const std::string expected = "eth0 (" + c.alias.substr(0, c.expected);
    EXPECT_EQ(std::string(link.row.bDescr.data(), link.row.dwDescrLen - 1), expected);
    EXPECT_EQ(link.row.dwDescrLen, expected.size() + 1);
    EXPECT_EQ(link.row.bDescr[link.row.dwDescrLen - 1], '\0');
}

const std::string k247(247, 'a');

INSTANTIATE_TEST_SUITE_P(
    BadRows, DescriptionCut,
    ::testing::Values(
        // Latin-1 "±" is 0xB1: every byte looks like the middle of a UTF-8 character.
        CutCase{"Latin1Run", std::string(300, '\xB1'), 249},
        CutCase{"SplitTwoByte", k247 + "a\xC3\xA9", 248},
        CutCase{"SplitThreeByte", k247 + "\xE2\x82\xAC", 247},
        CutCase{"SplitFourByte", std::string(246, 'a') + "\xF0\x9F\x98\x80", 246},
        CutCase{"WholeCharacterAtTheEnd", std::string(246, 'a') + "\xE2\x82\xAC" + "bcd", 249},
        CutCase{"StrayBytesAfterAWholeCharacter", k247 + "\xC3\xA9\xA9\xA9", 249}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Odd rows through the window ---------------------------------------------------------

class BadRowsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>(source, adapters);
        form->show();
        tabs = form->findChild<TabSet*>(QStringLiteral("TrafficTabs"));
        ASSERT_NE(tabs, nullptr);
    }

    void poll() {
        form->TimerTimer();
        QCoreApplication::sendPostedEvents();
    }

    QString field(const char* name) const {
        return form->findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }

    ScriptedSource source;
    quenmara::AdapterList adapters;
    std::unique_ptr<TMainForm> form;
    TabSet* tabs = nullptr;
};

struct OddRowCase {
    const char* name;
    MIB_IFROW row;
    QString description; // ledAdapterDescription
    QString mac;         // ledMACAddress
};

void PrintTo(const OddRowCase& c, std::ostream* out) {
    *out << c.name;
}

class OddRow : public BadRowsWindow, public ::testing::WithParamInterface<OddRowCase> {};

TEST_P(OddRow, ShowsWhatTheRowHoldsAndNothingBeyond) {
    const OddRowCase& c = GetParam();
    source.interfaces = {c.row};
    poll();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(field("ledAdapterDescription"), c.description);
    EXPECT_EQ(field("ledMACAddress"), c.mac);
    // The tab's tooltip shows the same two texts.
    EXPECT_EQ(tabs->tabToolTip(0), c.description.isEmpty() ? c.mac : c.description + '\n' + c.mac);
}

MIB_IFROW WithMac(MIB_IFROW row, std::uint32_t length) {
    row.bPhysAddr = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    row.dwPhysAddrLen = length;
    return row;
}

MIB_IFROW WithDescription(MIB_IFROW row, char fill, std::uint32_t length) {
    row.bDescr.fill(fill); // no terminating zero anywhere
    row.dwDescrLen = length;
    return row;
}

INSTANTIATE_TEST_SUITE_P(
    BadRows, OddRow,
    ::testing::Values(
        // InfiniBand addresses are 20 bytes; the row holds 8.
        OddRowCase{"HardwareAddressOf20Bytes", WithMac(InterfaceRow(1, "ib0"), 20),
                   QStringLiteral("ib0"), QStringLiteral("00-1A-2B-3C-4D-5E-6F-70")},
        OddRowCase{"HardwareAddressCountNegative", WithMac(InterfaceRow(1, "odd"), 0x80000000u),
                   QStringLiteral("odd"), QString()},
        OddRowCase{"DescriptionCountPastTheRow", WithDescription(InterfaceRow(1, ""), 'Z', 4000),
                   QString(256, u'Z'), QStringLiteral("02-00-00-00-00-01")},
        OddRowCase{"DescriptionCountHuge", WithDescription(InterfaceRow(1, ""), 'Y', 0xFFFFFFFFu),
                   QString(256, u'Y'), QStringLiteral("02-00-00-00-00-01")},
        // Every byte that is not UTF-8 stands for one replacement character.
        OddRowCase{"DescriptionNotUtf8", WithDescription(InterfaceRow(1, ""), '\xFE', 257),
                   QString(256, u'\uFFFD'), QStringLiteral("02-00-00-00-00-01")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Ten thousand interfaces -------------------------------------------------------------

TEST_F(BadRowsWindow, TenThousandInterfacesGetATabEachAndCountApart) {
    constexpr std::uint32_t kInterfaces = 10'000;
    for (std::uint32_t index = 1; index <= kInterfaces; ++index) {
        source.interfaces.push_back(InterfaceRow(index, "if" + std::to_string(index)));
        source.addresses.push_back(AddressRow(Ipv4(10, index >> 8, index & 0xff, 1), index));
    }
    const auto start = std::chrono::steady_clock::now();
    poll();
    const auto firstPoll = std::chrono::steady_clock::now();
    ASSERT_EQ(tabs->count(), static_cast<int>(kInterfaces));
    ASSERT_EQ(tabs->itemCount(), static_cast<int>(kInterfaces));
    EXPECT_EQ(source.addressReads, 1) << "one address table for all new adapters";
    EXPECT_EQ(tabs->tabIndex(), 0);
    EXPECT_EQ(tabs->tabText(9'999), QStringLiteral(" 10. 39. 16.  1"));

    // Each interface moves by an amount of its own, so a record fed another's row shows.
    for (auto& row : source.interfaces) {
        row.dwInOctets += row.dwIndex;
        row.dwOutOctets += 2 * row.dwIndex;
    }
    poll();
    const auto secondPoll = std::chrono::steady_clock::now();
    for (int i = 0; i < tabs->itemCount(); ++i) {
        const quenmara::TTraffic* t = (&adapters.at(static_cast<std::size_t>(i)));
        ASSERT_EQ(t->IfIndex, static_cast<std::uint32_t>(i + 1));
        ASSERT_EQ(t->OctInSec, t->IfIndex);
        ASSERT_EQ(t->OctOutSec, 2 * t->IfIndex);
    }

    // Every odd index vanishes.
    std::erase_if(source.interfaces, [](const MIB_IFROW& row) { return row.dwIndex % 2 == 1; });
    poll();
    for (int i = 0; i < tabs->itemCount(); ++i) {
        const quenmara::TTraffic* t = (&adapters.at(static_cast<std::size_t>(i)));
        ASSERT_EQ(t->Connected, t->IfIndex % 2 == 0) << "index " << t->IfIndex;
    }
    using Seconds = std::chrono::duration<double>;
    std::printf("10,000 interfaces: first poll %.2f s, next poll %.3f s\n",
                Seconds(firstPoll - start).count(), Seconds(secondPoll - firstPoll).count());
}

// ---- From the kernel to the screen -------------------------------------------------------

// An interface name and alias in bytes that are not UTF-8, read by the real source: shown
// with one replacement character per byte, cut to the row, nothing else lost.
TEST(KernelBadRows, NamesAndAliasesThatAreNotUtf8ReachTheWindowIntact) {
    if (!g_skipReason.empty())
        GTEST_SKIP() << g_skipReason;
    quenmara::test::LinkControl control;
    ASSERT_TRUE(control.isOpen());
    const std::string name = "q\xFF\xFE"
                             "0";
    ASSERT_EQ(control.createVethPair(name, "q1"), 0);
    const int index = quenmara::test::IndexOf(name);
    ASSERT_GT(index, 0);
    // Latin-1 "±", 250 times: longer than the row, and every byte looks like the middle of
    // a UTF-8 character.
    ASSERT_EQ(control.setAlias(index, std::string(250, '\xB1')), 0);
    ASSERT_EQ(control.setAddress(index, htonl(0x0A4D0001), 24), 0); // 10.77.0.1
    ASSERT_EQ(control.setUp(index), 0);

    const auto source = quenmara::CreateSystemSource();
    quenmara::AdapterList adapters;
    TMainForm form(*source, adapters);
    form.show();
    form.TimerTimer();
    auto* tabs = form.findChild<TabSet*>(QStringLiteral("TrafficTabs"));
    int tab = -1;
    for (int i = 0; i < tabs->itemCount(); ++i) {
        if (adapters.at(static_cast<std::size_t>(i)).IfIndex == static_cast<std::uint32_t>(index))
            tab = i;
    }
    ASSERT_GE(tab, 0);
    tabs->setTabIndex(tab);
    EXPECT_EQ(tabs->tabText(tab), QStringLiteral(" 10. 77.  0.  1"));
    // "q", two bad bytes, "0 (": 6 bytes of the row's 255, the rest the alias's.
    EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("ledAdapterDescription"))->text(),
              QStringLiteral("q\uFFFD\uFFFD0 (") + QString(249, u'\uFFFD'));
    EXPECT_EQ(control.remove(index), 0);
}

} // namespace

int main(int argc, char** argv) {
    // Before Qt starts any thread, so that the whole process lives in the new namespace.
    g_skipReason = quenmara::test::EnterOwnNetworkNamespace();
    return RunQtTests(argc, argv);
}
