#include <gtest/gtest.h>

#include <vector>

#include <QTest>

#include "TabSet.h"

namespace {

// Records every change the strip asks about, with the index that was current when asked.
class TabSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        tabs.setChangeHandler([this](int newTab, bool& allow) {
            asked.push_back({newTab, tabs.tabIndex()});
            allow = allowChanges;
        });
    }

    void fill(int count) {
        for (int i = 0; i < count; ++i)
            tabs.addItem({QString(QChar(u'A' + i)), {}, nullptr});
    }

    struct Ask {
        int newTab;
        int currentWhenAsked;
        bool operator==(const Ask&) const = default;
    };

    TabSet tabs;
    std::vector<Ask> asked;
    bool allowChanges = true;
};

TEST_F(TabSetTest, SettingAnotherIndexAsksFirstThenChanges) {
    fill(3);
    EXPECT_EQ(tabs.tabIndex(), -1) << "appending items selects nothing by itself";
    tabs.setTabIndex(2);
    tabs.setTabIndex(2);
    tabs.setTabIndex(0);
    EXPECT_EQ(asked, (std::vector<Ask>{{2, -1}, {0, 2}}));
    EXPECT_EQ(tabs.tabIndex(), 0);
    EXPECT_EQ(tabs.currentIndex(), 0);
}

TEST_F(TabSetTest, RefusedChangeKeepsTheCurrentTab) {
    fill(2);
    tabs.setTabIndex(0);
    allowChanges = false;
    tabs.setTabIndex(1);
    EXPECT_EQ(tabs.tabIndex(), 0);
}

TEST_F(TabSetTest, DeletingNeverAsksAndClampsToTheLastItem) {
    fill(3);
    tabs.setTabIndex(2);
    asked.clear();
    tabs.deleteItem(2);
    EXPECT_EQ(tabs.tabIndex(), 1);
    tabs.deleteItem(0);
    EXPECT_EQ(tabs.tabIndex(), 0) << "index 1 is past the end of one item";
    EXPECT_TRUE(asked.empty());
}

TEST_F(TabSetTest, SelectPreviousWrapsAndNeedsTwoItems) {
    struct Case {
        int items;
        int current;
        int expected;
    };
    for (const Case c : {Case{3, 1, 0}, Case{3, 0, 2}, Case{4, 3, 2}, Case{1, 0, 0}}) {
        tabs.clearItems();
        fill(c.items);
        tabs.setTabIndex(c.current);
        tabs.selectPrevious();
        EXPECT_EQ(tabs.tabIndex(), c.expected) << c.items << " items, from " << c.current;
    }
}

TEST_F(TabSetTest, ClearingLeavesNothingCurrentWithoutAsking) {
    fill(2);
    tabs.setTabIndex(1);
    asked.clear();
    tabs.clearItems();
    EXPECT_EQ(tabs.tabIndex(), -1);
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_TRUE(asked.empty());
}

TEST_F(TabSetTest, UserClickGoesThroughTheHandler) {
    fill(3);
    tabs.setTabIndex(0);
    tabs.resize(300, 21);
    tabs.show();
    asked.clear();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
    EXPECT_EQ(asked, (std::vector<Ask>{{2, 0}}));
    EXPECT_EQ(tabs.tabIndex(), 2);

    allowChanges = false;
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    EXPECT_EQ(tabs.tabIndex(), 2);
    EXPECT_EQ(tabs.currentIndex(), 2) << "a refused click puts the old tab back";
}

TEST_F(TabSetTest, ItemsOwnTheirRecords) {
    quenmara::MIB_IFROW row;
    row.dwIndex = 9;
    struct NoAddresses : quenmara::InterfaceSource {
        bool ReadInterfaceTable(quenmara::TMIBIfArray&) override { return false; }
        bool ReadAddressTable(quenmara::TMibIPAddrArray&) override { return false; }
    } source;
    quenmara::AddressSnapshot addresses(source);
    std::vector<TabSet::Item> items;
    items.push_back({"x", {}, std::make_unique<quenmara::TTraffic>(row, nullptr, addresses)});
    items.push_back({"y", {}, nullptr});
    tabs.addItems(std::move(items));
    ASSERT_NE(tabs.record(0), nullptr);
    EXPECT_EQ(tabs.record(0)->IfIndex, 9u);
    EXPECT_EQ(tabs.record(1), nullptr);
    EXPECT_EQ(tabs.record(2), nullptr);
}

} // namespace
