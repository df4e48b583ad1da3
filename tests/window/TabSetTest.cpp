#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "window/TabSet.h"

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
            tabs.addItem({QString(QChar(u'A' + i)), {}});
    }

    // Captions as wide as the adapters' addresses, with a tooltip naming each.
    void fillWide(int count) {
        std::vector<TabSet::Item> items;
        for (int i = 0; i < count; ++i)
            items.push_back(
                {QStringLiteral(" 10.  0.  0.%1").arg(i, 3), QStringLiteral("tip %1").arg(i)});
        tabs.addItems(std::move(items));
    }

    // The strip lays its tabs out again on resize events, which a hidden widget does not get.
    void showStrip(int width) {
        tabs.resize(width, 21);
        tabs.show();
    }

    QToolButton* scrollButton(const char* name) const {
        return tabs.findChild<QToolButton*>(QString::fromLatin1(name));
    }

    // Whether tab index is drawn whole inside the strip, clear of the scroll buttons.
    bool shownWhole(int index) const {
        const QRect rect = tabs.tabRect(index);
        if (rect.isEmpty() || !tabs.rect().contains(rect))
            return false;
        const QToolButton* left = scrollButton("scrollLeft");
        return left->isHidden() || rect.right() < left->x();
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

TEST_F(TabSetTest, FewTabsShowWholeFromTheStartMarginWithoutScrollButtons) {
    fillWide(3);
    showStrip(400);
    EXPECT_EQ(tabs.tabRect(0).left(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(shownWhole(i)) << i;
    EXPECT_LT(tabs.tabRect(0).right(), tabs.tabRect(1).left() + 1) << "tabs do not overlap";
    EXPECT_TRUE(scrollButton("scrollLeft")->isHidden());
    EXPECT_TRUE(scrollButton("scrollRight")->isHidden());
}

TEST_F(TabSetTest, TheCurrentTabIsScrolledIntoView) {
    fillWide(200);
    showStrip(300);
    EXPECT_FALSE(scrollButton("scrollLeft")->isHidden());
    EXPECT_TRUE(tabs.tabRect(150).isEmpty()) << "a tab past the strip's end is not shown";

    // Forward past the end, back before the start, and forward again to the very last.
    for (const int index : {150, 20, 199}) {
        tabs.setTabIndex(index);
        EXPECT_TRUE(shownWhole(index)) << index;
        EXPECT_EQ(tabs.tabAt(tabs.tabRect(index).center()), index);
    }
    EXPECT_FALSE(scrollButton("scrollRight")->isEnabled()) << "the last tab is shown";

    // A narrower strip keeps the current tab in view, here the last shown.
    tabs.setTabIndex(20);
    tabs.setTabIndex(100);
    ASSERT_GT(tabs.firstVisibleTab(), 20);
    ASSERT_LT(tabs.firstVisibleTab(), 100);
    showStrip(200);
    EXPECT_TRUE(shownWhole(100));
}

TEST_F(TabSetTest, ScrollButtonsMoveTheFirstShownTabByOne) {
    fillWide(50);
    showStrip(300);
    QToolButton* left = scrollButton("scrollLeft");
    QToolButton* right = scrollButton("scrollRight");
    EXPECT_EQ(tabs.firstVisibleTab(), 0);
    EXPECT_FALSE(left->isEnabled());

    QTest::mouseClick(right, Qt::LeftButton);
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(tabs.firstVisibleTab(), 2);
    EXPECT_TRUE(tabs.tabRect(0).isEmpty());
    EXPECT_EQ(tabs.tabRect(2).left(), 5);
    EXPECT_TRUE(left->isEnabled());
    QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_EQ(tabs.firstVisibleTab(), 1);
    EXPECT_TRUE(asked.empty()) << "scrolling changes no selection";

    // Deleting a tab scrolled out to the left keeps the same tabs in view.
    const QString shown = tabs.tabText(1);
    tabs.deleteItem(0);
    EXPECT_EQ(tabs.tabText(tabs.firstVisibleTab()), shown);
}

TEST_F(TabSetTest, ScrollingNeverLeavesRoomEmptyAtTheEnd) {
    fillWide(50);
    showStrip(300);
    tabs.setTabIndex(49);
    const int first = tabs.firstVisibleTab();
    scrollButton("scrollRight")->click();
    EXPECT_EQ(tabs.firstVisibleTab(), first);
    // Widening the strip brings earlier tabs in rather than leaving a gap after the last.
    showStrip(600);
    EXPECT_LT(tabs.firstVisibleTab(), first);
    EXPECT_TRUE(shownWhole(49));
    showStrip(5000);
    EXPECT_EQ(tabs.firstVisibleTab(), 0);
    EXPECT_TRUE(scrollButton("scrollLeft")->isHidden());
}

TEST_F(TabSetTest, TooltipIsTheTabsUnderTheCursor) {
    fillWide(3);
    showStrip(400);
    for (const int index : {2, 0}) {
        const QPoint at = tabs.tabRect(index).center();
        EXPECT_EQ(tabs.tabAt(at), index);
        QHelpEvent help(QEvent::ToolTip, at, tabs.mapToGlobal(at));
        QApplication::sendEvent(&tabs, &help);
        EXPECT_EQ(QToolTip::text(), tabs.tabToolTip(index));
    }
    EXPECT_EQ(tabs.tabAt(QPoint(2, 10)), -1) << "the start margin holds no tab";
    EXPECT_EQ(tabs.tabAt(QPoint(395, 10)), -1) << "nor the empty end of the strip";
    QToolTip::hideText();
}

TEST_F(TabSetTest, ArrowKeysMoveThroughTheHandlerAndStopAtTheEnds) {
    struct Case {
        int current;
        Qt::Key key;
        bool allow;
        int expected;
    };
    const Case cases[] = {
        {1, Qt::Key_Right, true, 2}, {1, Qt::Key_Left, true, 0},   {2, Qt::Key_Right, true, 2},
        {0, Qt::Key_Left, true, 0},  {1, Qt::Key_Right, false, 1}, {0, Qt::Key_End, true, 2},
    };
    fill(3);
    for (const Case& c : cases) {
        allowChanges = true;
        tabs.setTabIndex(c.current);
        asked.clear();
        allowChanges = c.allow;
        QTest::keyClick(&tabs, c.key);
        EXPECT_EQ(tabs.tabIndex(), c.expected) << "from " << c.current << ", key " << c.key;
        const bool moves = c.expected != c.current || !c.allow;
        EXPECT_EQ(asked.size(), moves ? 1u : 0u) << "from " << c.current << ", key " << c.key;
    }
}

TEST_F(TabSetTest, ANewFontMeasuresTheTabsAgain) {
    fillWide(2);
    showStrip(600);
    const int before = tabs.tabRect(1).width();
    QFont larger = tabs.font();
    larger.setPixelSize(22);
    tabs.setFont(larger);
    EXPECT_GT(tabs.tabRect(1).width(), before);
}

TEST_F(TabSetTest, DescriptionReadsTheCurrentTab) {
    fill(3);
    tabs.setTabIndex(1);
    EXPECT_EQ(tabs.accessibleDescription(), QStringLiteral("B"));
    tabs.deleteItem(1);
    EXPECT_EQ(tabs.accessibleDescription(), QStringLiteral("C")) << "C moved into place 1";
    tabs.clearItems();
    EXPECT_TRUE(tabs.accessibleDescription().isEmpty());
}

// A handler may edit the strip while it is asked about a change. From A, B, C with A current,
// tab 2 is asked for and the handler makes its edit the first time it is called.
struct HandlerEdit {
    const char* name;
    std::function<void(TabSet&)> edit;
    int expectedCount;
    int expectedIndex;
};

void PrintTo(const HandlerEdit& edit, std::ostream* out) {
    *out << edit.name;
}

class HandlerEditsTheStrip : public ::testing::TestWithParam<HandlerEdit> {};

TEST_P(HandlerEditsTheStrip, TheStripKeepsWhatTheHandlerLeft) {
    const HandlerEdit& c = GetParam();
    TabSet tabs;
    for (const char* caption : {"A", "B", "C"})
        tabs.addItem({QString::fromLatin1(caption), {}});
    tabs.setTabIndex(0);
    tabs.resize(300, 21);
    tabs.show();
    int calls = 0;
    tabs.setChangeHandler([&](int, bool&) {
        if (calls++ == 0)
            c.edit(tabs);
    });

    tabs.setTabIndex(2);
    EXPECT_EQ(tabs.count(), c.expectedCount);
    EXPECT_EQ(tabs.tabIndex(), c.expectedIndex);

    // The strip goes on working: it paints, and the next change goes through the handler.
    tabs.repaint();
    if (tabs.count() == 0)
        tabs.addItem({QStringLiteral("D"), {}});
    const int next = tabs.tabIndex() == 0 ? tabs.count() - 1 : 0;
    const int callsBefore = calls;
    tabs.setTabIndex(next);
    EXPECT_EQ(tabs.tabIndex(), next);
    EXPECT_EQ(calls, callsBefore + (next == c.expectedIndex ? 0 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    TabSet, HandlerEditsTheStrip,
    ::testing::Values(
        // As the window does when nothing is left to show.
        HandlerEdit{"Clears", [](TabSet& t) { t.clearItems(); }, 0, -1},
        HandlerEdit{"DeletesEveryItem",
                    [](TabSet& t) {
                        while (t.count() > 0)
                            t.deleteItem(0);
                    },
                    0, -1},
        HandlerEdit{"DeletesTheItemAskedFor", [](TabSet& t) { t.deleteItem(2); }, 2, 0},
        HandlerEdit{"DeletesAnEarlierItem", [](TabSet& t) { t.deleteItem(0); }, 2, 0},
        HandlerEdit{"ChoosesAnotherTab", [](TabSet& t) { t.setTabIndex(1); }, 3, 1},
        // Appending moves no item, so the change goes ahead.
        HandlerEdit{"AppendsAnItem",
                    [](TabSet& t) {
                        t.addItem({QStringLiteral("D"), {}});
                    },
                    4, 2}),
    [](const ::testing::TestParamInfo<HandlerEdit>& info) { return std::string(info.param.name); });

} // namespace
