/*
 * Drives the main traffic window through a scripted interface source and checks what it shows: the
 * captions, the per-adapter tab strip, the figures fields, which commands are visible, the state
 * line, the accessibility names and reads done in the background. Each fixture test builds a fresh
 * form over its own ScriptedSource and AdapterList, edits the scripted interface and address rows,
 * then calls poll() to run one timer tick at once. The order of polls therefore sets the counters
 * and the durations. Helpers find widgets by object name. The background test puts HeldSource in
 * front of the scripted rows so that a read blocks until the test lets it go.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "ScriptedSource.h"
#include "window/Application.h"
#include "window/HistoryPage.h"
#include "window/LabeledEdit.h"
#include "window/MainFormUnit.h"
#include "window/TabSet.h"

using quenmara::TTraffic;
using quenmara::test::AddressRow;
using quenmara::test::InterfaceRow;
using quenmara::test::Ipv4;
using quenmara::test::ScriptedSource;

namespace {

// Members are destroyed in reverse order of declaration, so form, declared last, goes before the
// source and the list it was built from.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Construction alone must not read the source: the first test expects zero interface reads
        // until the first tick.
        form = std::make_unique<TMainForm>(source, adapters);
        form->show();
    }

    // Calls the timer slot directly so that a test need not wait out the 1000 ms interval. Each
    // call counts as one interval: after three polls the expected duration is 00:00:02.
    void poll() { form->TimerTimer(); }

    // Scripts interfaces A, B, C... with indexes 1, 2, 3... and addresses 10.0.0.1, .2, .3...
    void addInterfaces(int count) {
        // Letters restart at 'A' on every call, while indexes continue from the current row count.
        // After addInterfaces(3) and then addInterfaces(1), the fourth row is index 4 named "A".
        // After vanish() shrinks the table, an index can be reused, which is how an interface
        // "comes back".
        for (int i = 0; i < count; ++i) {
            // Index n also gives the address 10.0.0.n. This lets captions such as " 10.  0.  0.
            // 3" be traced back to an index.
            const auto index = static_cast<std::uint32_t>(source.interfaces.size() + 1);
            source.interfaces.push_back(InterfaceRow(index, std::string(1, char('A' + i))));
            source.addresses.push_back(AddressRow(Ipv4(10, 0, 0, index), index));
        }
    }

    // Every scripted interface receives and sends some octets.
    void addTraffic(std::uint32_t in, std::uint32_t out) {
        // Adds to every row that is still scripted, so interfaces that have already vanished get
        // no traffic.
        for (auto& row : source.interfaces) {
            row.dwInOctets += in;
            row.dwOutOctets += out;
        }
    }

    void vanish(std::uint32_t index) {
        // Removes only the interface row. Its address row stays, which does not matter because an
        // adapter missing from the interface table counts as disconnected.
        std::erase_if(source.interfaces, [index](const auto& r) { return r.dwIndex == index; });
    }

    QString field(const char* name) const {
        return form->findChild<QLineEdit*>(QString::fromLatin1(name))->text();
    }

    QPushButton* button(const char* name) const {
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

    void clickTab(int index) {
        QTest::mouseClick(tabs(), Qt::LeftButton, {}, tabs()->tabRect(index).center());
    }

    TabSet* tabs() const { return child<TabSet>("TrafficTabs"); }

    // The check is non-fatal, so a missing name is reported with that name and the test goes on.
    template <class T> T* child(const char* name) const {
        T* found = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QString status() const { return child<QLabel>("StatusText")->text(); }
    QTimer* timer() const { return child<QTimer>("Timer"); }

    std::vector<QString> captions() const {
        std::vector<QString> result;
        for (int i = 0; i < tabs()->count(); ++i)
            result.push_back(tabs()->tabText(i));
        return result;
    }

    // Reads the description from the form's selected record rather than from a widget, so it still
    // works when the fields have been cleared.
    QString selectedDescription() const {
        return form->SelectedTraffic()
                   ? QString::fromStdString(form->SelectedTraffic()->AdapterDescription)
                   : QStringLiteral("<none>");
    }

    // Which of the four command buttons a user can see.
    std::string visibleCommands() const {
        // Names are joined by single spaces in a fixed order, so expectations compare whole
        // strings. A visible but disabled button, such as BTNUnFreeze while running, still counts.
        std::string result;
        for (const char* name :
             {"BTNFreeze", "BTNUnFreeze", "ClearCountersButton", "RemoveInactiveButton"}) {
            if (button(name)->isVisible())
                result += std::string(result.empty() ? "" : " ") + name;
        }
        return result;
    }

    // The form reads this source on each poll; tests change its rows and failure flags between
    // polls.
    ScriptedSource source;
    // The records the form keeps, one per adapter. Tests check their size and compare the
    // HistoryPage's record pointer to the addresses of its elements.
    quenmara::AdapterList adapters;
    std::unique_ptr<TMainForm> form;
};

// Before any poll there are no tabs, the state text is empty and the source has not been read,
// while the 1000 ms timer is already running.
TEST_F(MainFormTest, StartsEmptyWithChineseCaptionsAndWaitsOneIntervalToPoll) {
    EXPECT_EQ(tabs()->count(), 0);
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(source.interfaceReads, 0);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 1000);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Quenmara"));
    EXPECT_EQ(child<QLabel>("Label2")->text(), QStringLiteral("(Ver 2.9)"));

    const std::pair<const char*, const char*> labels[] = {
        {"ledAdapterDescription", "适配器描述"},
        {"ledMACAddress", "MAC地址"},
        {"ledSpeed", "速度"},
        {"ledStartedAt", "开始时间:"},
        {"ledActiveFor", "持续时间:"},
        {"ledOctInSec", "当前流量/秒"},
        {"ledPeakINSec", "峰值流量/秒"},
        {"ledAvgINSec", "平均流量/秒"},
        {"ledTotalIN", "累计"},
        {"ledOctOUTSec", "当前流量/秒"},
        {"ledPeakOUTSec", "峰值流量/秒"},
        {"ledAvgOUTSec", "平均流量/秒"},
        {"ledTotalOUT", "累计"},
    };
    for (const auto& [name, caption] : labels) {
        auto* edit = form->findChild<LabeledEdit*>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_EQ(edit->label()->text(), QString::fromUtf8(caption)) << name;
        EXPECT_TRUE(edit->isReadOnly()) << name;
    }
    const std::pair<const char*, const char*> buttons[] = {
        {"BTNFreeze", "暂停"},           {"BTNUnFreeze", "继续"},          {"BTNExit", "退出"},
        {"ClearCountersButton", "清零"}, {"RemoveInactiveButton", "移除"},
    };
    for (const auto& [name, caption] : buttons)
        EXPECT_EQ(button(name)->text(), QString::fromUtf8(caption)) << name;
    EXPECT_EQ(child<QCheckBox>("cbOnTop")->text(), QStringLiteral("总在最前"));
    EXPECT_EQ(child<QGroupBox>("gbTime")->title(), QStringLiteral("时间"));
    EXPECT_EQ(child<QGroupBox>("gbIN")->title(), QStringLiteral("下载"));
    EXPECT_EQ(child<QGroupBox>("gbOUT")->title(), QStringLiteral("上传"));
    EXPECT_EQ(child<QTabWidget>("pc")->tabText(0), QStringLiteral("流量监控"));
    EXPECT_EQ(child<QTabWidget>("pc")->tabText(1), QStringLiteral("曲线"));
    EXPECT_EQ(child<QTabWidget>("pc")->tabText(2), QStringLiteral("关于"));
    EXPECT_EQ(child<QLabel>("Label5")->text(), QStringLiteral("主页:"));
    // QRect::right() is left + width - 1, so adding 1 gives the true right edge of the
    // right-aligned caption.
    EXPECT_EQ(child<QLabel>("Label5")->geometry().right() + 1, 176)
        << "right-aligned caption keeps its edge";
    EXPECT_EQ(child<QLabel>("Label6")->text(), QStringLiteral("邮箱:"));
}

TEST_F(MainFormTest, CaptionsOverColouredFieldsUseTheWindowsFontAndTextColour) {
    const QColor windowText = form->palette().color(QPalette::WindowText);
    const std::pair<LabeledEdit*, QColor> fields[] = {
        {child<LabeledEdit>("ledOctInSec"), QColor(255, 0, 0)},
        {child<LabeledEdit>("ledTotalOUT"), QColor(0, 0, 255)},
        {child<LabeledEdit>("ledStartedAt"), QColor(0, 128, 0)},
    };
    for (const auto& [field, colour] : fields) {
        EXPECT_EQ(field->palette().color(QPalette::Text), colour)
            << field->objectName().toStdString();
        EXPECT_EQ(field->label()->palette().color(QPalette::WindowText), windowText);
        EXPECT_EQ(field->label()->font().toString().toStdString(),
                  form->font().toString().toStdString());
        // bottom() + 1 is the first row below the caption, and the field starts 3 px lower.
        EXPECT_EQ(field->label()->geometry().bottom() + 1 + 3, field->y()) << "3 px above";
    }
}

TEST_F(MainFormTest, FieldsAreNamedByTheirCaptionsForAssistiveTechnology) {
    QAccessibleInterface* field =
        QAccessible::queryAccessibleInterface(child<LabeledEdit>("ledOctInSec"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("当前流量/秒"));
}

// What a screen reader meets first: a window, two plain panes inside it, commands named in
// the window's language, and a state line that names itself and speaks its state.
TEST_F(MainFormTest, ContainersAndTheStateLineHaveTheirRolesAndNames) {
    auto accessible = [](QObject* object) {
        QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
        EXPECT_NE(found, nullptr);
        return found;
    };
    // The window role and name come from the form itself; the panes are checked by object name.
    EXPECT_EQ(accessible(form.get())->role(), QAccessible::Window);
    EXPECT_EQ(accessible(form.get())->text(QAccessible::Name), QStringLiteral("Quenmara"));
    for (const char* pane : {"pnlMain", "pnlBottom"})
        EXPECT_EQ(accessible(child<QFrame>(pane))->role(), QAccessible::Pane) << pane;
    EXPECT_EQ(accessible(button("RemoveInactiveButton"))->text(QAccessible::Name),
              QStringLiteral("移除"));

    addInterfaces(1);
    poll();
    QAccessibleInterface* state = accessible(child<QLabel>("StatusText"));
    EXPECT_EQ(state->role(), QAccessible::StaticText);
    EXPECT_EQ(state->text(QAccessible::Name), QStringLiteral("状态"));
    // The state line's accessible value and description both carry its visible text, so the reader
    // hears the state after the name.
    EXPECT_EQ(state->text(QAccessible::Value), QStringLiteral("连接, 运行"));
    EXPECT_EQ(state->text(QAccessible::Description), QStringLiteral("连接, 运行"))
        << "what a screen reader reads after the name";
}

TEST_F(MainFormTest, FirstPollGivesOneTabPerInterfaceInTableOrderAndSelectsTheFirst) {
    // Table order is 7, 3, 5, not index order; the tabs must follow it. Index 5 has no address
    // row, and index 7 has two.
    source.interfaces = {InterfaceRow(7, "eth0"), InterfaceRow(3, "wlan0"), InterfaceRow(5, "")};
    source.addresses = {AddressRow(Ipv4(10, 0, 0, 5), 3), AddressRow(Ipv4(192, 168, 1, 10), 7),
                        AddressRow(Ipv4(192, 168, 1, 11), 7)};
    poll();
    EXPECT_EQ(captions(), (std::vector<QString>{QStringLiteral("192.168.  1. 10"),
                                                QStringLiteral(" 10.  0.  0.  5"),
                                                QStringLiteral("!not_found!")}));
    EXPECT_EQ(tabs()->tabIndex(), 0);
    EXPECT_EQ(selectedDescription(), QStringLiteral("eth0"));
    EXPECT_EQ(field("ledAdapterDescription"), QStringLiteral("eth0"));
    EXPECT_EQ(field("ledMACAddress"), QStringLiteral("02-00-00-00-00-07"));
    EXPECT_EQ(source.addressReads, 1) << "one address table read serves every new adapter";
    // The tooltip is the description, a newline and the MAC address. With an empty description, as
    // for index 5, only the MAC address remains.
    EXPECT_EQ(tabs()->tabToolTip(1), QStringLiteral("wlan0\n02-00-00-00-00-03"));
    EXPECT_EQ(tabs()->tabToolTip(2), QStringLiteral("02-00-00-00-00-05"));
}

TEST_F(MainFormTest, ShowsTheSelectedAdaptersFiguresInTheLocale) {
    // The arguments are index, description, starting in and out octets and a speed of
    // 10,000,000,000, which shows as "10.00 Gbps".
    source.interfaces = {InterfaceRow(1, "eth0", 4'294'967'000u, 100, 10'000'000'000ull)};
    source.row(1).counterBits = 32; // a source whose counters wrap at 2^32
    poll();
    // With 32-bit counters, going from 4,294,967,000 to 296 is a wrap: (4,294,967,296 -
    // 4,294,967,000) + 296 = 592 octets.
    source.row(1).dwInOctets = 296; // the counter wrapped: 592 octets
    source.row(1).dwOutOctets += 1536;
    poll();
    source.row(1).dwInOctets += 1024;
    poll();

    // The traced samples: IN is 592 and then 1024, so the total is 1616 B = 1.58 KB, the peak is
    // 1024 B = 1.00 KB and the average is 1616 / 2 = 808 B. OUT is 1536 and then 0. The expected
    // OUT average is 1.50 KB, not half of that, so the zero sample does not lower it.
    EXPECT_EQ(field("ledSpeed"), QStringLiteral("10.00 Gbps"));
    EXPECT_EQ(field("ledOctInSec"), QStringLiteral("1.00 KB"));
    EXPECT_EQ(field("ledPeakINSec"), QStringLiteral("1.00 KB"));
    EXPECT_EQ(field("ledAvgINSec"), QStringLiteral("808.00 B"));
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("1.58 KB"));
    EXPECT_EQ(field("ledOctOUTSec"), QStringLiteral("0.00 B"));
    EXPECT_EQ(field("ledPeakOUTSec"), QStringLiteral("1.50 KB"));
    EXPECT_EQ(field("ledAvgOUTSec"), QStringLiteral("1.50 KB"));
    EXPECT_EQ(field("ledTotalOUT"), QStringLiteral("1.50 KB"));
    // Three polls make two intervals.
    EXPECT_EQ(field("ledActiveFor"), QStringLiteral("00:00:02"));
    EXPECT_EQ(status(), QStringLiteral("连接, 运行"));

    const QDateTime started = QDateTime::currentDateTime();
    const QString startedText = field("ledStartedAt");
    // The date and the " AM"/" PM" ending depend on the US English default locale set by the test
    // runner.
    EXPECT_TRUE(startedText.startsWith(QLocale().toString(started.date(), QLocale::ShortFormat)))
        << startedText.toStdString();
    EXPECT_TRUE(startedText.endsWith(QStringLiteral(" AM")) ||
                startedText.endsWith(QStringLiteral(" PM")))
        << startedText.toStdString();
}

TEST_F(MainFormTest, ConnectedRunningRecordOffersFreezeAndClear) {
    addInterfaces(1);
    poll();
    // Connected and running: Freeze and UnFreeze are shown but only Freeze is enabled, and Clear
    // is shown. Remove stays hidden.
    EXPECT_EQ(visibleCommands(), "BTNFreeze BTNUnFreeze ClearCountersButton");
    EXPECT_TRUE(button("BTNFreeze")->isEnabled());
    EXPECT_FALSE(button("BTNUnFreeze")->isEnabled());
}

TEST_F(MainFormTest, VanishedInterfaceShowsOnlyRemoveAndItsStateInChinese) {
    addInterfaces(2);
    poll();
    vanish(1);
    poll();
    // A vanished interface keeps its tab and record; only a Remove command takes it away.
    EXPECT_EQ(tabs()->count(), 2) << "the tab stays until removed";
    EXPECT_EQ(visibleCommands(), "RemoveInactiveButton");
    EXPECT_EQ(status(), QStringLiteral("不连接, 不运行"));
    // Tab 1 is B, which is still in the table, so the commands and the state switch back with the
    // selection.
    clickTab(1);
    EXPECT_EQ(visibleCommands(), "BTNFreeze BTNUnFreeze ClearCountersButton");
    EXPECT_EQ(status(), QStringLiteral("连接, 运行"));
}

TEST_F(MainFormTest, NewInterfaceSelectsTheFirstTab) {
    addInterfaces(3);
    poll();
    clickTab(2);
    EXPECT_EQ(selectedDescription(), QStringLiteral("C"));
    EXPECT_EQ(field("ledAdapterDescription"), QStringLiteral("C"));
    // A new interface on a later poll moves the selection back to tab 0, even though the user had
    // picked tab 2.
    addInterfaces(1);
    poll();
    EXPECT_EQ(tabs()->count(), 4);
    EXPECT_EQ(tabs()->tabIndex(), 0);
    EXPECT_EQ(selectedDescription(), QStringLiteral("A"));
}

// Which record Remove leaves selected is the list's rule; the window shows it: the strip
// loses the tab and shows the selected one, whose figures fill the fields.
TEST_F(MainFormTest, RemoveDropsTheTabAndShowsTheAdapterSelectedAfterIt) {
    addInterfaces(3);
    poll();
    // A and C get the traffic on the next poll; B is gone by then and gets none.
    addTraffic(3000, 700);
    vanish(2);
    poll();
    clickTab(1);
    ASSERT_EQ(visibleCommands(), "RemoveInactiveButton");

    // A mouse click goes through the visible button. This is why the test first asserts that
    // Remove is the only command shown.
    click(button("RemoveInactiveButton"));

    EXPECT_EQ(captions(), (std::vector<QString>{QStringLiteral(" 10.  0.  0.  1"),
                                                QStringLiteral(" 10.  0.  0.  3")}));
    EXPECT_EQ(tabs()->tabIndex(), 0);
    EXPECT_EQ(selectedDescription(), QStringLiteral("A"));
    EXPECT_EQ(field("ledAdapterDescription"), QStringLiteral("A"));
    // A's one sample of 3000 octets is 3000 / 1024 = 2.93 KB.
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("2.93 KB"));
    EXPECT_EQ(visibleCommands(), "BTNFreeze BTNUnFreeze ClearCountersButton");
}

// A container host: most adapters came and went. One command, from the strip's context menu
// or its shortcut, removes every vanished one and leaves the rest as they were.
TEST_F(MainFormTest, RemoveAllDisconnectedKeepsTheConnectedTabsAndTheirFigures) {
    addInterfaces(8);
    poll();
    addTraffic(2048, 0);
    // Indexes 1, 2, 4, 5 and 7 leave 3, 6 and 8, which are C, F and H.
    for (std::uint32_t index : {1u, 2u, 4u, 5u, 7u})
        vanish(index);
    poll();
    clickTab(2); // C, connected
    auto* action = child<QAction>("RemoveAllDisconnectedAction");
    EXPECT_EQ(action->text(), QStringLiteral("移除所有不连接的适配器"));

    // The context menu offers the command while something is disconnected.
    bool offered = false;
    // Runs inside the event loop that the popup menu starts, while the emit below is still under
    // way. It reads the menu's single action and closes the menu, so that the emit returns and the
    // flag is set before the check.
    QTimer::singleShot(0, [&offered] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            offered = menu->actions().size() == 1 && menu->actions().front()->isEnabled();
            menu->close();
        }
    });
    emit tabs()->customContextMenuRequested(tabs()->tabRect(0).center());
    EXPECT_TRUE(offered);

    // A Ctrl+Shift+Delete key click only triggers the window's shortcut while the window is
    // active, so the test waits for activation first.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);

    EXPECT_EQ(captions(), (std::vector<QString>{QStringLiteral(" 10.  0.  0.  3"),
                                                QStringLiteral(" 10.  0.  0.  6"),
                                                QStringLiteral(" 10.  0.  0.  8")}));
    // C was selected before and stays selected, now at tab 0, with its 2048 octets showing as 2.00
    // KB.
    EXPECT_EQ(tabs()->tabIndex(), 0);
    EXPECT_EQ(selectedDescription(), QStringLiteral("C"));
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("2.00 KB"));
    EXPECT_EQ(adapters.size(), 3u);

    // Nothing left to remove: the menu offers the command disabled.
    offered = true;
    QTimer::singleShot(0, [&offered] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            offered = menu->actions().front()->isEnabled();
            menu->close();
        }
    });
    emit tabs()->customContextMenuRequested(tabs()->tabRect(0).center());
    EXPECT_FALSE(offered);
}

// The curves show the selected adapter and never one that is gone: after a tab change, a
// Remove, and a list emptied because nothing was left selected.
TEST_F(MainFormTest, HistoryPageFollowsTheSelectionAndLetsGoOfRemovedRecords) {
    auto* page = child<HistoryPage>("tsHistory");
    child<QTabWidget>("pc")->setCurrentWidget(page);
    // Switching to the curves page hides the command strip.
    EXPECT_FALSE(child<QFrame>("pnlBottom")->isVisible()) << "commands belong to the figures";
    EXPECT_EQ(page->traffic(), nullptr);

    addInterfaces(2);
    poll();
    addTraffic(1000, 0);
    poll();
    // The page holds a pointer into the list, so identity is checked against the list's element
    // addresses. The latest history sample is the 1000 octets from the second poll.
    EXPECT_EQ(page->traffic(), &adapters.at(0));
    EXPECT_EQ(adapters.at(0).History.latest().in, 1000u);
    clickTab(1);
    EXPECT_EQ(page->traffic(), &adapters.at(1));

    vanish(2);
    poll();
    // Back on the figures page so that the Remove button is shown and the mouse click reaches it.
    child<QTabWidget>("pc")->setCurrentWidget(child<QWidget>("tsTraffic"));
    click(button("RemoveInactiveButton"));
    // Removing B, the selected record, moves the selection to A, and the page follows it at index
    // 0.
    EXPECT_EQ(page->traffic(), &adapters.at(0));
    vanish(1);
    poll();
    click(button("RemoveInactiveButton"));
    // With the list empty, the page holds no record rather than a pointer to a removed one.
    EXPECT_EQ(page->traffic(), nullptr);
    child<QTabWidget>("pc")->setCurrentWidget(page);
    page->repaint(); // paints with nothing selected, reading no freed record
}

TEST_F(MainFormTest, RemoveLeavesAConnectedAdapterAlone) {
    addInterfaces(2);
    poll();
    // QAbstractButton::click() presses the button even though Remove is hidden while the selected
    // adapter is connected. The connected adapter must stay.
    button("RemoveInactiveButton")->click();
    EXPECT_EQ(tabs()->count(), 2);
    EXPECT_EQ(selectedDescription(), QStringLiteral("A"));
}

TEST_F(MainFormTest, NothingSelectedEmptiesTheListButKeepsTheLastFigures) {
    addInterfaces(1);
    poll();
    addTraffic(2048, 0);
    poll();
    vanish(1);
    poll();
    click(button("RemoveInactiveButton"));

    EXPECT_EQ(form->SelectedTraffic(), nullptr);
    EXPECT_EQ(tabs()->count(), 0);
    EXPECT_EQ(status(), QString());
    // Only the adapter's identity fields are cleared. The totals, the duration and the start time
    // keep their last values: 2048 B, and one interval before the interface vanished.
    for (const char* emptied : {"ledAdapterDescription", "ledMACAddress", "ledSpeed"})
        EXPECT_EQ(field(emptied), QString()) << emptied;
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("2.00 KB"));
    EXPECT_EQ(field("ledActiveFor"), QStringLiteral("00:00:01"));
    EXPECT_FALSE(field("ledStartedAt").isEmpty());

    // The interface comes back: a fresh record with fresh counters, selected.
    addInterfaces(1);
    poll();
    ASSERT_EQ(tabs()->count(), 1);
    EXPECT_EQ(selectedDescription(), QStringLiteral("A"));
    // The returning interface reuses index 1 and name "A", yet its record starts from zero rather
    // than from the old totals.
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("0.00 B"));
}

// A failed read must not pass silently: the state line says so while reads fail, with the
// count and the last good read in its tooltip, and the figures stay as they were.
TEST_F(MainFormTest, FailedReadsShowInTheStateLineUntilAReadSucceeds) {
    addInterfaces(1);
    poll();
    addTraffic(100, 100);
    poll();
    source.failInterfaceRead = true;
    addTraffic(100, 100);
    // Two failing polls in a row give the count 2 in the tooltip. The 100 octets added meanwhile
    // are not counted yet.
    poll();
    poll();
    QLabel* state = child<QLabel>("StatusText");
    EXPECT_EQ(state->text(), QStringLiteral("连接, 运行 — 读取接口表失败"));
    EXPECT_TRUE(state->toolTip().startsWith(QStringLiteral("连续 2 次读取接口表失败")))
        << state->toolTip().toStdString();
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("100.00 B"));
    // The duration still advances on failed polls: four polls give three intervals.
    EXPECT_EQ(field("ledActiveFor"), QStringLiteral("00:00:03")) << "the duration keeps up";
    EXPECT_TRUE(timer()->isActive()) << "the next poll tries again";

    source.failInterfaceRead = false;
    poll();
    EXPECT_EQ(status(), QStringLiteral("连接, 运行"));
    EXPECT_EQ(state->toolTip(), QString());
    // The first good read after the failures measures from the last good read: 100 octets current
    // and 200 in total.
    EXPECT_EQ(field("ledOctInSec"), QStringLiteral("100.00 B")) << "nothing lost";
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("200.00 B"));
}

TEST_F(MainFormTest, FailedReadWithNoAdaptersStillSaysSo) {
    source.failInterfaceRead = true;
    poll();
    // With no adapter there is no connection state to show, so only the failure text is left.
    EXPECT_EQ(status(), QStringLiteral("读取接口表失败"));
}

TEST_F(MainFormTest, FreezeSwitchesButtonsAtOnceAndStateAtNextRefresh) {
    addInterfaces(1);
    poll();
    click(button("BTNFreeze"));
    EXPECT_FALSE(button("BTNFreeze")->isEnabled());
    EXPECT_TRUE(button("BTNUnFreeze")->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("连接, 运行"));
    addTraffic(1000, 0);
    poll();
    // The state changes only at the next poll, and the 1000 octets read while frozen are not
    // added.
    EXPECT_EQ(status(), QStringLiteral("连接, 不运行"));
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("0.00 B"));

    addTraffic(1000, 0);
    click(button("BTNUnFreeze"));
    EXPECT_TRUE(button("BTNFreeze")->isEnabled());
    EXPECT_FALSE(button("BTNUnFreeze")->isEnabled());
    poll();
    EXPECT_EQ(status(), QStringLiteral("连接, 运行"));
    // Both 1000-octet steps arrive as one sample after unfreezing: 2000 / 1024 = 1.95 KB.
    EXPECT_EQ(field("ledOctInSec"), QStringLiteral("1.95 KB")) << "the freeze as one sample";
}

TEST_F(MainFormTest, ClearCountersRestartsFromTheLastReading) {
    addInterfaces(1);
    poll();
    addTraffic(5000, 5000);
    poll();
    click(button("ClearCountersButton"));
    // Clearing takes effect at once, without waiting for a poll.
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("0.00 B"));
    EXPECT_EQ(field("ledActiveFor"), QStringLiteral("00:00:00"));
    addTraffic(512, 0);
    poll();
    // The counters restart from the reading taken before the clear, so only the new 512 octets
    // count.
    EXPECT_EQ(field("ledOctInSec"), QStringLiteral("512.00 B"));
    EXPECT_EQ(field("ledTotalIN"), QStringLiteral("512.00 B"));
}

TEST_F(MainFormTest, PollThatThrowsIsReportedOnceAndPollingResumesAfterwards) {
    QStringList reported;
    // The report is shown with polling stopped; the failure is gone by the time the user
    // has read it.
    TApplication::setErrorReporter([this, &reported](const QString& m) {
        EXPECT_FALSE(timer()->isActive()) << "no poll while the report is up";
        reported.append(m);
        source.throwOnInterfaceRead = false;
    });
    addInterfaces(1);
    source.throwOnInterfaceRead = true;
    // Real timer ticks this time, so the throw goes through the event loop and the application's
    // error reporter rather than through a direct call.
    timer()->start(1);
    EXPECT_TRUE(QTest::qWaitFor([this] { return tabs()->count() == 1; }, 2000));
    // Removes the reporter before reported and this go out of scope, so that later tests do not
    // call into them.
    TApplication::setErrorReporter(nullptr);
    EXPECT_EQ(reported, QStringList{QStringLiteral("scripted read failure")});
    EXPECT_TRUE(timer()->isActive());
}

// A source whose reads wait until the test lets them go, as the kernel's can for hundreds of
// milliseconds while interfaces churn.
class HeldSource : public quenmara::InterfaceSource {
public:
    explicit HeldSource(ScriptedSource& inner) : m_inner(inner) {}

    // Each read blocks until release(). It then clears m_released, so one release lets exactly one
    // read through. A release that comes before a read lets that read pass at once.
    bool ReadInterfaceTable(quenmara::TMIBIfArray& table) override {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        // The predicate form of wait guards against spurious wakeups.
        m_changed.wait(lock, [this] { return m_released; });
        m_waiting = false;
        m_released = false;
        return m_inner.ReadInterfaceTable(table);
    }
    // Address reads are not held; only the interface read blocks.
    bool ReadAddressTable(quenmara::TMibIPAddrArray& table) override {
        return m_inner.ReadAddressTable(table);
    }

    bool waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    ScriptedSource& m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_released = false;
};

TEST(MainFormBackground, SlowReadLeavesTheWindowAnsweringAndFinishesThePollLater) {
    ScriptedSource scripted;
    scripted.interfaces = {InterfaceRow(1, "eth0"), InterfaceRow(2, "wlan0")};
    HeldSource source(scripted);
    quenmara::AdapterList adapters;
    auto form = std::make_unique<TMainForm>(source, adapters);
    // Enabled before the first tick, so that the tick below hands the read to another thread.
    form->ReadInBackground();
    form->show();
    auto* tabs = form->findChild<TabSet*>(QStringLiteral("TrafficTabs"));
    auto* timer = form->findChild<QTimer*>(QStringLiteral("Timer"));

    // Returns while the read is still blocked, which shows that the read does not run on this
    // thread.
    form->TimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&source] { return source.waiting(); }, 2000));
    // The read hangs; the window still answers, and polls no more meanwhile.
    auto* pages = form->findChild<QTabWidget*>(QStringLiteral("pc"));
    pages->setCurrentIndex(2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->findChild<QFrame*>(QStringLiteral("pnlBottom"))->isVisible());
    pages->setCurrentIndex(0);
    EXPECT_EQ(tabs->count(), 0);
    // The timer stays stopped while a read is pending, so polls cannot overlap.
    EXPECT_FALSE(timer->isActive()) << "no second poll over the first";

    source.release();
    EXPECT_TRUE(QTest::qWaitFor([tabs] { return tabs->count() == 2; }, 2000));
    // The timer restarts only after the late result has been applied.
    EXPECT_TRUE(timer->isActive()) << "the next poll one interval after this one ended";

    // Closing while a read is under way waits for it and drops its result.
    form->TimerTimer();
    ASSERT_TRUE(QTest::qWaitFor([&source] { return source.waiting(); }, 2000));
    // form.reset() blocks until the held read finishes. The releaser lets that read go after 50 ms
    // so that the destruction can complete.
    std::thread releaser([&source] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        source.release();
    });
    form.reset();
    releaser.join();
    QCoreApplication::processEvents();
    // After the form is gone and pending events have run, the list holds no record: neither the
    // earlier adapters nor the late read's result remain.
    EXPECT_TRUE(adapters.empty());
}

TEST_F(MainFormTest, CommandsWithNothingSelectedDoNoHarm) {
    for (const char* name : {"BTNFreeze", "BTNUnFreeze", "ClearCountersButton"})
        click(button(name));
    // click() rather than a mouse click, so Remove is pressed whether or not it is shown.
    button("RemoveInactiveButton")->click();
    EXPECT_EQ(tabs()->count(), 0);
}

TEST_F(MainFormTest, LongDescriptionGetsATooltip) {
    const std::string longName(200, 'x');
    // Only the 200-character description gets a tooltip; "eth0" gets none.
    source.interfaces = {InterfaceRow(1, "eth0"), InterfaceRow(2, longName)};
    poll();
    EXPECT_EQ(child<LabeledEdit>("ledAdapterDescription")->toolTip(), QString());
    clickTab(1);
    EXPECT_EQ(child<LabeledEdit>("ledAdapterDescription")->toolTip(),
              QString::fromStdString(longName));
}

TEST_F(MainFormTest, InvalidDescriptionBytesShowAsReplacementCharacters) {
    // The expected text has one U+FFFD for each invalid byte, with the rest of the text kept.
    source.interfaces = {InterfaceRow(1, "bad\xff\xfe name")};
    poll();
    EXPECT_EQ(field("ledAdapterDescription"), QStringLiteral("bad\uFFFD\uFFFD name"));
}

TEST_F(MainFormTest, AboutPageHidesTheCommandStrip) {
    child<QTabWidget>("pc")->setCurrentWidget(child<QWidget>("tsAbout"));
    EXPECT_FALSE(child<QFrame>("pnlBottom")->isVisible());
    child<QTabWidget>("pc")->setCurrentWidget(child<QWidget>("tsTraffic"));
    EXPECT_TRUE(child<QFrame>("pnlBottom")->isVisible());
}

TEST_F(MainFormTest, StayOnTopTogglesAndKeepsThePosition) {
    // In Qt, changing window flags hides the window, so the test checks that it is visible again
    // and that its position is kept.
    form->move(120, 80);
    const QPoint before = form->pos();
    click(child<QCheckBox>("cbOnTop"));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->pos(), before);
    click(child<QCheckBox>("cbOnTop"));
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(form->pos(), before);
}

TEST_F(MainFormTest, ExitClosesTheWindow) {
    click(button("BTNExit"));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, CommandStripButtonsLieInsideTheVisibleStrip) {
    // rect() is in the strip's own coordinates, the same ones that a direct child's geometry uses.
    const QRect strip = child<QFrame>("pnlBottom")->rect();
    for (const char* name :
         {"BTNFreeze", "BTNUnFreeze", "ClearCountersButton", "RemoveInactiveButton", "BTNExit"})
        EXPECT_TRUE(strip.contains(button(name)->geometry())) << name;
    EXPECT_TRUE(strip.contains(child<QCheckBox>("cbOnTop")->geometry()));
}

} // namespace
