#include "window/MainFormUnit.h"

#include <exception>
#include <memory>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include "window/Application.h"
#include "window/HistoryPage.h"
#include "window/LabeledEdit.h"
#include "window/LocaleFormat.h"
#include "window/TabSet.h"
#include "window/UPub_Version.h"
#include "window/WindowAccessibility.h"

using quenmara::TTraffic;

namespace {

// A tab: captioned with the adapter's address, its tooltip the name and hardware address.
TabSet::Item TabItemOf(const TTraffic& traffic) {
    const QString description = QString::fromUtf8(traffic.AdapterDescription);
    const QString mac = QString::fromUtf8(traffic.MACAddress);
    return {QString::fromUtf8(traffic.IPAddress),
            description.isEmpty() ? mac : description + u'\n' + mac};
}

QString translatedStatus(const QString& english) {
    static const std::pair<const char*, const char*> kStates[] = {
        {"Connected, Running", "连接, 运行"},
        {"Connected, NOT running", "连接, 不运行"},
        {"NOT connected, Running", "不连接, 运行"},
        {"NOT connected, NOT running", "不连接, 不运行"},
    };
    for (const auto& [from, to] : kStates) {
        if (english == QLatin1String(from))
            return QString::fromUtf8(to);
    }
    return english;
}

} // namespace

TMainForm::TMainForm(quenmara::InterfaceSource& source, quenmara::AdapterList& adapters,
                     QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_source(source), m_adapters(adapters) {
    InstallWindowAccessibility();
    CreateControls();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::FormCreate() {
    ApplyCaptions();
    Timer->setInterval(kPollIntervalMs);
    m_adapters.SetListener(this);
    m_adapters.SetFreezeHandlers([this](TTraffic& t) { TrafficFrozen(t); },
                                 [this](TTraffic& t) { TrafficUnFrozen(t); });
    // The list may come with records from an earlier window; show it from its start.
    m_adapters.Clear();
    ClearDisplay();
    pcChange();
    Timer->start();
    Label2->setText(StampVersion(Label2->text(), QStringLiteral(QUENMARA_VERSION)));
    Label2->adjustSize();
}

void TMainForm::FormDestroy() {
    m_destroying = true;
    Timer->stop();
    disconnect(Timer, nullptr, this, nullptr);
    if (m_readThread) {
        // A read under way finishes first; its result, posted to a window that is going,
        // is dropped with it.
        m_readThread->quit();
        m_readThread->wait();
    }
    tsHistory->ShowTraffic(nullptr);
    // The list outlives the window: it must neither call back into it nor keep its handlers.
    m_adapters.SetListener(nullptr);
    m_adapters.SetFreezeHandlers({}, {});
    m_adapters.Clear();
}

// Both tables of one poll, read together, and what went wrong if anything threw.
struct TablesRead {
    bool interfacesRead = false;
    quenmara::TMIBIfArray interfaces;
    bool addressesRead = false;
    quenmara::TMibIPAddrArray addresses;
    QString error;
};

namespace {

TablesRead ReadTables(quenmara::InterfaceSource& source) {
    TablesRead read;
    try {
        read.interfacesRead = source.ReadInterfaceTable(read.interfaces);
        // The addresses serve the adapters, so without them there is no need.
        if (read.interfacesRead)
            read.addressesRead = source.ReadAddressTable(read.addresses);
    } catch (const std::exception& error) {
        read.error = QString::fromLocal8Bit(error.what());
    } catch (...) {
        read.error = QStringLiteral("Unknown error");
    }
    return read;
}

} // namespace

void TMainForm::ReadInBackground() {
    if (m_readThread)
        return;
    m_readThread = new QThread(this);
    m_readThread->setObjectName(QStringLiteral("TableReader"));
    m_readContext = new QObject; // lives in the thread; deleted there when it ends
    m_readContext->moveToThread(m_readThread);
    connect(m_readThread, &QThread::finished, m_readContext, &QObject::deleteLater);
    m_readThread->start();
}

void TMainForm::TimerTimer() {
    Timer->stop();
    if (!m_readThread) {
        FinishPoll(ReadTables(m_source));
        return;
    }
    // The kernel can hold a read back for hundreds of milliseconds while interfaces churn;
    // the window goes on answering meanwhile, and the poll finishes when the tables arrive.
    QMetaObject::invokeMethod(
        m_readContext,
        [this] {
            auto read = std::make_shared<TablesRead>(ReadTables(m_source));
            QMetaObject::invokeMethod(
                this, [this, read] { FinishPoll(std::move(*read)); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TMainForm::FinishPoll(TablesRead read) {
    if (!read.error.isEmpty()) {
        // Shown with the timer stopped, so a failure that repeats cannot pile up reports;
        // polling resumes once the user has seen it.
        TApplication::ShowError(read.error);
    } else {
        try {
            PollInterfaces(read);
        } catch (const std::exception& error) {
            TApplication::ShowError(QString::fromLocal8Bit(error.what()));
        }
    }
    // Restarting measures the next interval from the end of this poll, so polls never
    // overlap.
    if (!m_destroying)
        Timer->start();
}

void TMainForm::PollInterfaces(const TablesRead& read) {
    if (!read.interfacesRead) {
        // A failed read says nothing about the adapters: every record stays as it is, and
        // the next read that succeeds counts what passed meanwhile. The records still age, so
        // that their durations keep up with the clock, and the state line says reads fail.
        ++m_failedReads;
        m_adapters.MissSample();
        RefreshDisplay();
        return;
    }
    m_failedReads = 0;
    m_lastGoodRead = QDateTime::currentDateTime();
    quenmara::AddressSnapshot addresses(read.addressesRead ? &read.addresses : nullptr);
    m_adapters.Poll(read.interfaces, addresses);
    RefreshDisplay();
    tsHistory->Refresh();
}

void TMainForm::AdaptersAppended(std::size_t first, std::size_t count) {
    std::vector<TabSet::Item> items;
    items.reserve(count);
    for (std::size_t i = first; i < first + count; ++i)
        items.push_back(TabItemOf(m_adapters.at(i)));
    TrafficTabs->addItems(std::move(items));
}

void TMainForm::AdapterRemoved(std::size_t position) {
    // The record is gone; the curves must not look at it again.
    tsHistory->ShowTraffic(SelectedTraffic());
    TrafficTabs->deleteItem(static_cast<int>(position));
}

void TMainForm::AdaptersCleared() {
    tsHistory->ShowTraffic(nullptr);
    TrafficTabs->clearItems();
}

void TMainForm::AdapterIdentityChanged(std::size_t position) {
    TrafficTabs->setItem(static_cast<int>(position), TabItemOf(m_adapters.at(position)));
}

void TMainForm::SelectionChanged(int position) {
    // The strip asks before it changes its tab; the list has already chosen, so the answer
    // is yes and the display follows here.
    if (TrafficTabs->tabIndex() != position) {
        m_followingSelection = true;
        TrafficTabs->setTabIndex(position);
        m_followingSelection = false;
    }
    tsHistory->ShowTraffic(SelectedTraffic());
    RefreshDisplay();
}

void TMainForm::TrafficFrozen(TTraffic& traffic) {
    BTNFreeze->setEnabled(traffic.Running);
    BTNUnFreeze->setEnabled(!traffic.Running);
}

void TMainForm::TrafficUnFrozen(TTraffic& traffic) {
    TrafficFrozen(traffic);
}

void TMainForm::TrafficTabsChange(int NewTab, bool& AllowChange) {
    AllowChange = true;
    if (!m_followingSelection)
        m_adapters.Select(NewTab);
}

void TMainForm::setDisplayLocale(const QLocale& locale) {
    m_locale = locale;
    tsHistory->setDisplayLocale(locale);
}

void TMainForm::BTNFreezeClick() {
    if (TTraffic* selected = SelectedTraffic())
        selected->Freeze();
}

void TMainForm::BTNUnFreezeClick() {
    if (TTraffic* selected = SelectedTraffic())
        selected->UnFreeze();
}

void TMainForm::ClearCountersButtonClick() {
    if (TTraffic* selected = SelectedTraffic())
        selected->ClearCounters();
    RefreshDisplay();
    tsHistory->Refresh();
}

void TMainForm::RemoveInactiveButtonClick() {
    // The list moves the selection itself, which refreshes; with nothing left selected the
    // refresh below clears the display.
    m_adapters.RemoveSelected();
    RefreshDisplay();
}

void TMainForm::RemoveAllDisconnectedClick() {
    m_adapters.RemoveDisconnected();
    RefreshDisplay();
}

void TMainForm::TrafficTabsContextMenu(const QPoint& position) {
    bool anyDisconnected = false;
    for (std::size_t i = 0; i < m_adapters.size() && !anyDisconnected; ++i)
        anyDisconnected = !m_adapters.at(i).Connected;
    RemoveAllDisconnectedAction->setEnabled(anyDisconnected);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("TrafficTabsMenu"));
    menu.addAction(RemoveAllDisconnectedAction);
    menu.exec(TrafficTabs->mapToGlobal(position));
    RemoveAllDisconnectedAction->setEnabled(true);
}

void TMainForm::RefreshDisplay() {
    const TTraffic* selected = SelectedTraffic();
    if (!selected) {
        // Nothing selected: the list is emptied, and the next poll creates every interface
        // present afresh.
        if (!m_adapters.empty())
            m_adapters.Clear();
        ClearDisplay();
        ShowStatus(nullptr);
        return;
    }
    const TTraffic& t = *selected;
    BTNFreeze->setVisible(t.Connected);
    BTNUnFreeze->setVisible(t.Connected);
    ClearCountersButton->setVisible(t.Connected);
    RemoveInactiveButton->setVisible(!t.Connected);
    BTNFreeze->setEnabled(t.Running);
    BTNUnFreeze->setEnabled(!t.Running);

    const quenmara::TNumberFormat number = NumberFormatOf(m_locale);
    auto bytes = [&number](std::uint64_t octets) {
        return QString::fromStdString(quenmara::BytesToStr(octets, number));
    };
    ledAdapterDescription->setText(QString::fromUtf8(t.AdapterDescription));
    ledMACAddress->setText(QString::fromUtf8(t.MACAddress));
    ledSpeed->setText(QString::fromStdString(quenmara::BitsPerSecToStr(t.Speed, number)));
    ledOctInSec->setText(bytes(t.OctInSec));
    ledPeakINSec->setText(bytes(t.PeakInSec));
    ledAvgINSec->setText(bytes(t.AvgInSec));
    ledTotalIN->setText(bytes(t.TotalIn));
    ledOctOUTSec->setText(bytes(t.OctOutSec));
    ledPeakOUTSec->setText(bytes(t.PeakOutSec));
    ledAvgOUTSec->setText(bytes(t.AvgOutSec));
    ledTotalOUT->setText(bytes(t.TotalOut));
    ledStartedAt->setText(StartedAtText(t.StartedAt));
    ledActiveFor->setText(QString::fromStdString(quenmara::GetActiveForText(t)));
    ShowStatus(&t);
}

void TMainForm::ShowStatus(const TTraffic* traffic) {
    QString text = traffic
                       ? translatedStatus(QString::fromStdString(quenmara::GetStatusText(*traffic)))
                       : QString();
    QString toolTip;
    if (m_failedReads != 0) {
        const QString failing = QStringLiteral("读取接口表失败");
        text = text.isEmpty() ? failing : text + QStringLiteral(" — ") + failing;
        toolTip = QStringLiteral("连续 %1 次读取接口表失败").arg(m_failedReads);
        if (m_lastGoodRead.isValid())
            toolTip += QStringLiteral("; 上次成功: ") + DateTimeText(m_lastGoodRead, m_locale);
    }
    if (text == StatusText->text() && toolTip == StatusText->toolTip())
        return;
    StatusText->setText(text);
    StatusText->setToolTip(toolTip);
    // Heard as the value of the line named "状态".
    QAccessibleValueChangeEvent changed(StatusText, text);
    QAccessible::updateAccessibility(&changed);
    QAccessibleEvent described(StatusText, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
}

QString TMainForm::StartedAtText(quenmara::TDateTime when) {
    if (m_startedAtText.isNull() || when != m_startedAt || m_locale != m_startedAtLocale) {
        m_startedAtText = DateTimeText(ToQDateTime(when), m_locale);
        m_startedAt = when;
        m_startedAtLocale = m_locale;
    }
    return m_startedAtText;
}

void TMainForm::ClearDisplay() {
    TrafficTabs->clearItems();
    StatusText->clear();
    // Only the fields placed directly on the page are emptied; the time and traffic
    // groups keep the figures of the adapter shown last.
    const auto fields = GroupBox->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
    for (QLineEdit* field : fields)
        field->clear();
}

void TMainForm::ledAdapterDescriptionChange() {
    const QString text = ledAdapterDescription->text();
    QStyleOptionFrame option;
    option.initFrom(ledAdapterDescription);
    option.lineWidth = ledAdapterDescription->hasFrame()
                           ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option)
                           : 0;
    const QRect client =
        style()->subElementRect(QStyle::SE_LineEditContents, &option, ledAdapterDescription);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text);
    ledAdapterDescription->setToolTip(textWidth > client.width() ? text : QString());
}

void TMainForm::pcChange() {
    pnlBottom->setVisible(pc->currentWidget() == tsTraffic);
}

void TMainForm::cbOnTopClick() {
    // Changing the flag recreates the native window; keep it where the user put it.
    const QPoint position = pos();
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, cbOnTop->isChecked());
    move(position);
    if (wasVisible)
        show();
}

void TMainForm::BTNExitClick() {
    close();
}
