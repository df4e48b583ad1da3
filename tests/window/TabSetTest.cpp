/*
 * Tests the tab strip's selection, scrolling, tooltips, keys and accessibility through its public
 * calls and simulated input. The fixture installs a change handler that records each asked-for
 * index together with the index current at that moment, and answers with a flag a test can flip
 * between steps. Tests can therefore check both that a change was asked about and whether it went
 * ahead. Layout tests show the strip at a fixed width so it lays its tabs out, then inspect tab
 * rectangles and the two scroll buttons found by object name. A parameterised suite lets the
 * handler edit the strip in the middle of a change. An accessibility fixture routes every event
 * the strip sends into one static list through the strip's event sink.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "window/TabSet.h"
#include "window/TabSetAccessible.h"

namespace {

// Records every change the strip asks about, with the index that was current when asked.
class TabSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler runs before the change takes effect, so tabs.tabIndex() here is still the
        // old tab. allow reads allowChanges at call time, so flipping the flag between calls
        // changes the answer.
        tabs.setChangeHandler([this](int newTab, bool& allow) {
            asked.push_back({newTab, tabs.tabIndex()});
            allow = allowChanges;
        });
    }

    // Captions are single letters from A, so fill(3) gives A, B and C with empty tooltips.
    void fill(int count) {
        for (int i = 0; i < count; ++i)
            tabs.addItem({QString(QChar(u'A' + i)), {}});
    }

    // Captions as wide as the adapters' addresses, with a tooltip naming each.
    void fillWide(int count) {
        // arg(i, 3) right-aligns the last part in three characters, so index 5 gives " 10.  0.  0.
        // 5" with tooltip "tip 5". The items go in as one batch.
        std::vector<TabSet::Item> items;
        for (int i = 0; i < count; ++i)
            items.push_back(
                {QStringLiteral(" 10.  0.  0.%1").arg(i, 3), QStringLiteral("tip %1").arg(i)});
        tabs.addItems(std::move(items));
    }

    // The strip lays its tabs out again on resize events, which a hidden widget does not get.
    void showStrip(int width) {
        // Calling this again with another width resizes the shown strip, which lays its tabs out
        // anew.
        tabs.resize(width, 21);
        tabs.show();
    }

    QToolButton* scrollButton(const char* name) const {
        // The buttons are children named "scrollLeft" and "scrollRight". Callers dereference the
        // result without a null check, so these names must match the strip's.
        return tabs.findChild<QToolButton*>(QString::fromLatin1(name));
    }

    // Whether tab index is drawn whole inside the strip, clear of the scroll buttons.
    bool shownWhole(int index) const {
        // An empty rectangle means the tab is scrolled out. When the scroll buttons are shown, a
        // tab reaching under the left one counts as not whole. When they are hidden, the whole
        // width is free.
        const QRect rect = tabs.tabRect(index);
        if (rect.isEmpty() || !tabs.rect().contains(rect))
            return false;
        const QToolButton* left = scrollButton("scrollLeft");
        return left->isHidden() || rect.right() < left->x();
    }

    struct Ask {
        int newTab;
        int currentWhenAsked;
        // Lets EXPECT_EQ compare whole vectors of asks.
        bool operator==(const Ask&) const = default;
    };

    TabSet tabs;
    std::vector<Ask> asked;
    bool allowChanges = true;
};

// The second setTabIndex(2) finds 2 already current and asks nothing. That leaves two asks: {2,
// -1} from nothing current and {0, 2}. currentIndex, the underlying bar's index, must follow
// tabIndex.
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

// Deleting the current last tab of three moves the index from 2 to 1. Deleting item 0 then leaves
// one item, and index 1 is clamped to 0. No delete goes through the handler.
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

// From 1 of 3 the previous tab is 0, and from 0 it wraps to 2. From 3 of 4 it is 2. A single item
// has no other tab and stays at 0.
TEST_F(TabSetTest, SelectPreviousWrapsAndNeedsTwoItems) {
    struct Case {
        int items;
        int current;
        int expected;
    };
    for (const Case c : {Case{3, 1, 0}, Case{3, 0, 2}, Case{4, 3, 2}, Case{1, 0, 0}}) {
        // Clearing between cases leaves nothing current, so each case's setTabIndex starts from
        // -1.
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

// The strip must be shown and laid out so that tabRect gives real click positions. A click asks
// through the same handler as setTabIndex.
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
    // With changes refused, the click still reaches the handler, but both the strip's index and
    // the underlying bar's index stay at 2.
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    EXPECT_EQ(tabs.tabIndex(), 2);
    EXPECT_EQ(tabs.currentIndex(), 2) << "a refused click puts the old tab back";
}

TEST_F(TabSetTest, FewTabsShowWholeFromTheStartMarginWithoutScrollButtons) {
    fillWide(3);
    showStrip(400);
    // The first tab starts after a 5-pixel start margin. Three address-wide captions fit in 400
    // pixels, so neither scroll button is needed.
    EXPECT_EQ(tabs.tabRect(0).left(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(shownWhole(i)) << i;
    // A QRect's right() is left() + width() - 1, so abutting tabs give right() + 1 == the next
    // left(). The check therefore allows touching but not overlapping.
    EXPECT_LT(tabs.tabRect(0).right(), tabs.tabRect(1).left() + 1) << "tabs do not overlap";
    EXPECT_TRUE(scrollButton("scrollLeft")->isHidden());
    EXPECT_TRUE(scrollButton("scrollRight")->isHidden());
}

TEST_F(TabSetTest, TheCurrentTabIsScrolledIntoView) {
    // 200 wide tabs in 300 pixels overflow the strip, so the scroll buttons appear and most tabs
    // have empty rectangles.
    fillWide(200);
    showStrip(300);
    EXPECT_FALSE(scrollButton("scrollLeft")->isHidden());
    EXPECT_TRUE(tabs.tabRect(150).isEmpty()) << "a tab past the strip's end is not shown";

    // Forward past the end, back before the start, and forward again to the very last.
    for (const int index : {150, 20, 199}) {
        tabs.setTabIndex(index);
        EXPECT_TRUE(shownWhole(index)) << index;
        // Hit testing follows the scrolled layout, so a tab's centre maps back to its own index
        // after each scroll.
        EXPECT_EQ(tabs.tabAt(tabs.tabRect(index).center()), index);
    }
    EXPECT_FALSE(scrollButton("scrollRight")->isEnabled()) << "the last tab is shown";

    // A narrower strip keeps the current tab in view, here the last shown.
    tabs.setTabIndex(20);
    // Moving forward from 20 to 100 scrolls only far enough to show 100, so it ends as the last
    // shown and the first visible tab lies between 20 and 100. Narrowing to 200 pixels must then
    // scroll further so that 100 stays whole.
    tabs.setTabIndex(100);
    ASSERT_GT(tabs.firstVisibleTab(), 20);
    ASSERT_LT(tabs.firstVisibleTab(), 100);
    showStrip(200);
    EXPECT_TRUE(shownWhole(100));
}

// 50 wide tabs in 300 pixels overflow. Each click moves the first visible tab by one. Tabs before
// it get empty rectangles, and the new first tab starts at the 5-pixel margin.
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
    // The scroll buttons never call the change handler.
    EXPECT_TRUE(asked.empty()) << "scrolling changes no selection";

    // Deleting a tab scrolled out to the left keeps the same tabs in view.
    const QString shown = tabs.tabText(1);
    // With tab 1 first visible, deleting item 0 shifts every index down by one. The first visible
    // index must follow, from 1 to 0, so the same caption stays first.
    tabs.deleteItem(0);
    EXPECT_EQ(tabs.tabText(tabs.firstVisibleTab()), shown);
}

TEST_F(TabSetTest, ScrollingNeverLeavesRoomEmptyAtTheEnd) {
    fillWide(50);
    showStrip(300);
    // Making the last tab current scrolls as far right as the strip allows, so a further right
    // click leaves the first visible tab where it was.
    tabs.setTabIndex(49);
    const int first = tabs.firstVisibleTab();
    scrollButton("scrollRight")->click();
    EXPECT_EQ(tabs.firstVisibleTab(), first);
    // Widening the strip brings earlier tabs in rather than leaving a gap after the last.
    showStrip(600);
    EXPECT_LT(tabs.firstVisibleTab(), first);
    EXPECT_TRUE(shownWhole(49));
    // At 5000 pixels all 50 tabs fit, so scrolling returns to 0 and the left button is hidden.
    showStrip(5000);
    EXPECT_EQ(tabs.firstVisibleTab(), 0);
    EXPECT_TRUE(scrollButton("scrollLeft")->isHidden());
}

TEST_F(TabSetTest, TooltipIsTheTabsUnderTheCursor) {
    fillWide(3);
    showStrip(400);
    for (const int index : {2, 0}) {
        // The tooltip event is sent straight to the strip at a tab's centre, so no mouse hover is
        // needed. QToolTip::text() then shows what the strip chose to display.
        const QPoint at = tabs.tabRect(index).center();
        EXPECT_EQ(tabs.tabAt(at), index);
        QHelpEvent help(QEvent::ToolTip, at, tabs.mapToGlobal(at));
        QApplication::sendEvent(&tabs, &help);
        EXPECT_EQ(QToolTip::text(), tabs.tabToolTip(index));
    }
    // x = 2 lies inside the 5-pixel start margin. x = 395 lies past the last of three tabs in a
    // 400-pixel strip.
    EXPECT_EQ(tabs.tabAt(QPoint(2, 10)), -1) << "the start margin holds no tab";
    EXPECT_EQ(tabs.tabAt(QPoint(395, 10)), -1) << "nor the empty end of the strip";
    // Hides the tooltip so it does not carry into later tests.
    QToolTip::hideText();
}

TEST_F(TabSetTest, ArrowKeysMoveThroughTheHandlerAndStopAtTheEnds) {
    struct Case {
        int current;
        Qt::Key key;
        bool allow;
        int expected;
    };
    // Right and Left step by one and stop at the ends without wrapping. End jumps to the last tab.
    // Case {1, Right, false, 1} is asked about but refused.
    const Case cases[] = {
        {1, Qt::Key_Right, true, 2}, {1, Qt::Key_Left, true, 0},   {2, Qt::Key_Right, true, 2},
        {0, Qt::Key_Left, true, 0},  {1, Qt::Key_Right, false, 1}, {0, Qt::Key_End, true, 2},
    };
    fill(3);
    for (const Case& c : cases) {
        // Changes are allowed first so that reaching the starting tab always succeeds. Only the
        // key press uses the case's own flag.
        allowChanges = true;
        tabs.setTabIndex(c.current);
        asked.clear();
        allowChanges = c.allow;
        QTest::keyClick(&tabs, c.key);
        EXPECT_EQ(tabs.tabIndex(), c.expected) << "from " << c.current << ", key " << c.key;
        // A key asks exactly once when it would move, whether or not the change is allowed. At an
        // end nothing is asked. From 1 with Right refused, expected equals current but allow is
        // false, so one ask is expected.
        const bool moves = c.expected != c.current || !c.allow;
        EXPECT_EQ(asked.size(), moves ? 1u : 0u) << "from " << c.current << ", key " << c.key;
    }
}

TEST_F(TabSetTest, ANewFontMeasuresTheTabsAgain) {
    fillWide(2);
    showStrip(600);
    const int before = tabs.tabRect(1).width();
    QFont larger = tabs.font();
    // 22 pixels is larger than the default font, so the wide captions must be measured wider after
    // setFont.
    larger.setPixelSize(22);
    tabs.setFont(larger);
    EXPECT_GT(tabs.tabRect(1).width(), before);
}

// A handler may edit the strip while it is asked about a change. From A, B, C with A current,
// tab 2 is asked for and the handler makes its edit the first time it is called.
struct HandlerEdit {
    const char* name;
    std::function<void(TabSet&)> edit;
    // The count and index the strip holds once setTabIndex(2) returns after the edit.
    int expectedCount;
    int expectedIndex;
};

// Lets GoogleTest print a case by its name instead of the bytes of the struct.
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
    // Only the first call edits. A nested setTabIndex from the edit, and the follow-up change
    // later, reach the handler without editing again.
    tabs.setChangeHandler([&](int, bool&) {
        if (calls++ == 0)
            c.edit(tabs);
    });

    tabs.setTabIndex(2);
    EXPECT_EQ(tabs.count(), c.expectedCount);
    EXPECT_EQ(tabs.tabIndex(), c.expectedIndex);

    // The strip goes on working: it paints, and the next change goes through the handler.
    tabs.repaint();
    // Clearing or deleting everything leaves nothing to select, so D is appended to have a tab to
    // move to. Appending selects nothing, so tabIndex stays -1.
    if (tabs.count() == 0)
        tabs.addItem({QStringLiteral("D"), {}});
    // The next tab is always different from the current one: the last tab when 0 is current,
    // otherwise 0. With -1 current after D is appended, this gives 0.
    const int next = tabs.tabIndex() == 0 ? tabs.count() - 1 : 0;
    const int callsBefore = calls;
    tabs.setTabIndex(next);
    EXPECT_EQ(tabs.tabIndex(), next);
    // Setting the index that is already current asks nothing, so one more handler call is expected
    // only when next differs from the index the edit left.
    EXPECT_EQ(calls, callsBefore + (next == c.expectedIndex ? 0 : 1));
}

// When the edit deletes the tab asked for or an earlier tab, the change to 2 does not go ahead and
// index 0 remains. When the handler chooses tab 1 itself, 1 wins over the 2 it was asked about.
INSTANTIATE_TEST_SUITE_P(
    TabSet, HandlerEditsTheStrip,
    ::testing::Values(
        // As the window does when nothing is left to show.
        HandlerEdit{"Clears", [](TabSet& t) { t.clearItems(); }, 0, -1},
        HandlerEdit{"DeletesEveryItem",
                    [](TabSet& t) {
                        // Deletes from the front until empty, so each deletion shifts the rest
                        // down and the current index is clamped each time.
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

// Every accessibility event the strip sends recorded, as a screen reader would hear it. The
// offscreen platform has no assistive technology, so Qt would drop them before any update
// handler saw them.
class TabSetAccessibleTest : public TabSetTest {
protected:
    struct Heard {
        QAccessible::Event type;
        int child; // -1: the event names the tab's own interface
        // The name is read from the event's interface when the event is recorded, so it shows the
        // tab as it was at that moment.
        QString name;
        bool operator==(const Heard&) const = default;
        // Prints the event type by its name, so a failed comparison is readable.
        friend void PrintTo(const Heard& h, std::ostream* out) {
            *out << "{" << qAccessibleEventString(h.type) << ", " << h.child << ", "
                 << h.name.toStdString() << "}";
        }
    };

    void SetUp() override {
        TabSetTest::SetUp();
        // The list is static and lives across tests, so each test starts it empty. TearDown
        // unhooks the sink so later tests add nothing to it.
        heard().clear();
        TabSetAccessible::setEventSink(&record);
    }

    void TearDown() override { TabSetAccessible::setEventSink(nullptr); }

    static void record(QAccessibleEvent* event) {
        const QAccessibleInterface* about = event->accessibleInterface();
        // An event made from a tab's own interface has no object and no child number.
        const int child = event->object() ? event->child() : -1;
        heard().push_back(
            {event->type(), child, about ? about->text(QAccessible::Name) : QString()});
    }

    static std::vector<Heard>& heard() {
        // A function-local static gives one list shared by the static record function and the
        // tests.
        static std::vector<Heard> events;
        return events;
    }

    QAccessibleInterface* strip() { return QAccessible::queryAccessibleInterface(&tabs); }
    // Tabs come first among the strip's accessible children, so tab(i) is the interface of tab i.
    QAccessibleInterface* tab(int index) { return strip()->child(index); }

    void fillWithTips(int count) {
        for (int i = 0; i < count; ++i)
            tabs.addItem(
                {QString(QChar(u'A' + i)), QStringLiteral("eth%1\n02:00:00:00:00:0%1").arg(i)});
    }
};

TEST_F(TabSetAccessibleTest, TheStripListsItsTabsThenItsScrollButtons) {
    fillWithTips(3);
    tabs.setAccessibleName(QStringLiteral("Adapters"));
    QAccessibleInterface* list = strip();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Adapters"));
    // Three tabs plus the two scroll buttons give five children, with the buttons after the tabs.
    // Asking for child 5 returns null.
    ASSERT_EQ(list->childCount(), 5);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* t = list->child(i);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->role(), QAccessible::PageTab) << i;
        EXPECT_EQ(t->text(QAccessible::Name), tabs.tabText(i)) << i;
        EXPECT_EQ(t->text(QAccessible::Description), tabs.tabToolTip(i)) << i;
        EXPECT_EQ(t->parent(), list) << i;
        EXPECT_EQ(list->indexOfChild(t), i) << i;
        // The strip keeps one interface per position, so repeated lookups compare equal as
        // pointers.
        EXPECT_EQ(list->child(i), t) << "asking twice gives the same tab";
    }
    EXPECT_EQ(list->child(3)->object(), scrollButton("scrollLeft"));
    EXPECT_EQ(list->child(4)->object(), scrollButton("scrollRight"));
    EXPECT_EQ(list->indexOfChild(list->child(4)), 4);
    EXPECT_EQ(list->child(5), nullptr);
}

TEST_F(TabSetAccessibleTest, OnlyTheCurrentTabIsSelected) {
    fill(3);
    auto expectSelected = [this](int current) {
        for (int i = 0; i < tabs.count(); ++i) {
            // Every tab is selectable, but only the current one is selected. With -1 current, none
            // is.
            const QAccessible::State state = tab(i)->state();
            EXPECT_TRUE(state.selectable) << i;
            EXPECT_EQ(bool(state.selected), i == current) << "tab " << i << ", current " << current;
        }
    };
    expectSelected(-1);
    tabs.setTabIndex(2);
    expectSelected(2);
    tabs.setTabIndex(0);
    expectSelected(0);
    tabs.deleteItem(0);
    expectSelected(0); // B moved into place 0 and is current
}

TEST_F(TabSetAccessibleTest, PressAsksForTheTabThroughTheHandler) {
    fill(3);
    tabs.setTabIndex(0);
    asked.clear();
    QAccessibleActionInterface* press = tab(2)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The press action asks through the change handler just as a click does, with the current
    // index recorded as 0.
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(asked, (std::vector<Ask>{{2, 0}}));
    EXPECT_EQ(tabs.tabIndex(), 2);
    EXPECT_TRUE(tab(2)->state().selected);

    allowChanges = false;
    tab(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(asked, (std::vector<Ask>{{2, 0}, {1, 2}}));
    EXPECT_EQ(tabs.tabIndex(), 2) << "the handler refused";

    allowChanges = true;
    // A disabled strip offers no action names, and a press then leaves the index unchanged.
    tabs.setEnabled(false);
    EXPECT_TRUE(tab(1)->actionInterface()->actionNames().isEmpty());
    tab(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabs.tabIndex(), 2) << "a disabled strip takes no press, as it takes no click";
}

TEST_F(TabSetAccessibleTest, AChangeOfTabIsAnnounced) {
    using E = QAccessible::Event;
    fill(4);
    tabs.setTabIndex(0);
    heard().clear();
    tabs.setTabIndex(2);
    // Going from A to C sends two events in order: SelectionRemove for position 0, then Selection
    // for position 2.
    EXPECT_EQ(heard(), (std::vector<Heard>{{E::SelectionRemove, 0, "A"}, {E::Selection, 2, "C"}}));

    heard().clear();
    allowChanges = false;
    tabs.setTabIndex(1);
    EXPECT_TRUE(heard().empty()) << "a refused change is no change";
    allowChanges = true;

    tabs.deleteItem(3);
    EXPECT_TRUE(heard().empty()) << "removing a later tab leaves the current one as it was";
    // Deleting the current C clamps the index to 1. Only a Selection for B is heard, with no
    // SelectionRemove for the deleted tab.
    tabs.deleteItem(2);
    EXPECT_EQ(heard(), (std::vector<Heard>{{E::Selection, 1, "B"}}))
        << "the current tab went away and the one before it took its place";
}

TEST_F(TabSetAccessibleTest, AFocusedStripAnnouncesTheTabAsFocused) {
    using E = QAccessible::Event;
    fill(3);
    tabs.setTabIndex(0);
    showStrip(300);
    // Focus can only be taken once the window is active, so the test waits for activation before
    // clearing the list.
    tabs.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tabs));
    heard().clear();
    tabs.setFocus();
    ASSERT_TRUE(tabs.hasFocus());
    // Processes pending events so the focus event reaches the sink before the list is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard(), (std::vector<Heard>{{E::Focus, 0, "A"}}))
        << "taking the focus, the strip lands the reader on its current tab";

    heard().clear();
    QTest::keyClick(&tabs, Qt::Key_End);
    // End makes the focused strip send Focus for the new tab between the SelectionRemove and
    // Selection events. The strip's focus child becomes that tab.
    EXPECT_EQ(heard(),
              (std::vector<Heard>{
                  {E::SelectionRemove, 0, "A"}, {E::Focus, 2, "C"}, {E::Selection, 2, "C"}}));
    EXPECT_EQ(strip()->focusChild(), tab(2));
    EXPECT_TRUE(tab(2)->state().focused);
    EXPECT_FALSE(tab(1)->state().focused);
}

TEST_F(TabSetAccessibleTest, ATabSaysWhereItIsDrawn) {
    fillWide(200);
    showStrip(300);
    const QRect drawn = tabs.tabRect(1);
    // A tab's accessible rectangle is its drawn tabRect moved to global screen coordinates.
    EXPECT_EQ(tab(1)->rect(), QRect(tabs.mapToGlobal(drawn.topLeft()), drawn.size()));
    EXPECT_FALSE(tab(1)->state().offscreen);
    const QPoint centre = tabs.mapToGlobal(drawn.center());
    EXPECT_EQ(strip()->childAt(centre.x(), centre.y()), tab(1));
    const QPoint button = scrollButton("scrollRight")->mapToGlobal(QPoint(2, 2));
    // childAt also finds the scroll buttons, 2 pixels inside the right button's corner.
    EXPECT_EQ(strip()->childAt(button.x(), button.y())->object(), scrollButton("scrollRight"));

    EXPECT_TRUE(tab(150)->state().offscreen) << "scrolled out of the strip";
    EXPECT_TRUE(tab(150)->rect().isEmpty());
    // The press goes through the handler, and changes are allowed here, so tab 150 becomes current
    // and is scrolled into view.
    tab(150)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(tab(150)->state().offscreen) << "pressing a tab scrolls it into view";
}

TEST_F(TabSetAccessibleTest, NewTextsForATabAreAnnounced) {
    using E = QAccessible::Event;
    fillWithTips(3);
    QAccessibleInterface* second = tab(1);
    heard().clear();
    tabs.setItem(1, {QStringLiteral("Z"), QStringLiteral("eth9")});
    // Changing both texts sends NameChanged and DescriptionChanged from the tab's own interface,
    // so child is -1. Both events carry the new name Z because the name is read after the update.
    EXPECT_EQ(heard(),
              (std::vector<Heard>{{E::NameChanged, -1, "Z"}, {E::DescriptionChanged, -1, "Z"}}));
    EXPECT_EQ(second->text(QAccessible::Description), QStringLiteral("eth9"));

    heard().clear();
    tabs.setItem(1, {QStringLiteral("Z"), QStringLiteral("eth9")});
    // Position 2 was never requested through tab(2) in this test, so it has no interface to report
    // the change.
    tabs.setItem(2, {QStringLiteral("Y"), {}});
    EXPECT_TRUE(heard().empty())
        << "the same texts again are no news, and nothing asked for position 2 yet";
}

TEST_F(TabSetAccessibleTest, APositionPastTheEndIsInvalidUntilTheStripGrows) {
    using E = QAccessible::Event;
    fillWithTips(3);
    QAccessibleInterface* second = tab(1);
    QAccessibleInterface* last = tab(2);
    heard().clear();
    // Deleting A shifts B and C down one place. Position 1 now shows C and announces both its
    // texts; position 2 is past the end of two items.
    tabs.deleteItem(0);
    // A reader that knows positions 1 and 2 hears that 1 shows another tab now.
    EXPECT_EQ(heard(),
              (std::vector<Heard>{{E::NameChanged, -1, "C"}, {E::DescriptionChanged, -1, "C"}}));
    EXPECT_EQ(second->text(QAccessible::Description), tabs.tabToolTip(1));
    EXPECT_FALSE(last->isValid());
    EXPECT_TRUE(last->state().invalid);
    EXPECT_TRUE(last->text(QAccessible::Name).isEmpty());
    // A position past the end reports itself as invalid, with an empty name and no actions. The
    // strip no longer counts it among its children.
    EXPECT_TRUE(last->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(strip()->indexOfChild(last), -1);
    // Two tabs plus the two scroll buttons.
    EXPECT_EQ(strip()->childCount(), 2 + 2);

    // Appending D fills position 2 again, so the same interface object becomes valid and is
    // returned by tab(2).
    tabs.addItem({QStringLiteral("D"), {}});
    EXPECT_TRUE(last->isValid());
    EXPECT_EQ(last->text(QAccessible::Name), QStringLiteral("D"));
    EXPECT_EQ(tab(2), last);
}

} // namespace
