#include "window/MainFormUnit.h"

#include <exception>

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "window/Application.h"
#include "net/IPHelper.h"
#include "window/Fonts.h"
#include "window/HistoryPage.h"
#include "window/LabeledEdit.h"
#include "window/LocaleFormat.h"
#include "window/TabSet.h"
#include "window/UPub_Version.h"
#include "window/UrlLabel.h"
#include "window/WindowAccessibility.h"

using quenmara::TTraffic;

namespace {

constexpr int kClientWidthPx = 491;
constexpr int kClientHeightPx = 381;
constexpr int kBottomHeightPx = 46;
constexpr int kTabsHeightPx = 21;

const QString kHomePage = QStringLiteral("https://quenmara.example.org/");
const QString kEmail = QStringLiteral("quenmara@example.org");

const QColor kCream(255, 251, 240);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Text, colour);
    widget->setPalette(pal);
}

// A 32 x 16 glyph strip holds the normal glyph on the left and the disabled one on the right;
// its bottom-left pixel's colour is drawn transparent.
QIcon glyphIcon(const QString& resource) {
    QImage strip(resource);
    if (strip.isNull())
        return {};
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = strip.pixel(0, strip.height() - 1);
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            if (strip.pixel(x, y) == key)
                strip.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    const int side = strip.height();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(strip.copy(0, 0, side, side)), QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(strip.copy(side, 0, side, side)), QIcon::Disabled);
    return icon;
}

QPushButton* glyphButton(const QString& name, const QString& caption, const QString& glyph,
                         const QRect& geometry, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(16, 16));
    return button;
}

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
    setObjectName(QStringLiteral("MainForm"));
    setFont(LayoutFont(LayoutFace::Arial, 11));
    setWindowTitle(QStringLiteral("Quenmara"));
    setWindowIcon(QIcon(QStringLiteral(":/icon32.png")));
    setFixedSize(kClientWidthPx, kClientHeightPx);
    CreateControls();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* mainLayout = new QVBoxLayout(pnlMain);
    mainLayout->setContentsMargins(5, 5, 5, 5);
    pc = new QTabWidget(pnlMain);
    pc->setObjectName(QStringLiteral("pc"));
    mainLayout->addWidget(pc);
    layout->addWidget(pnlMain, 1);

    CreateTrafficPage();
    // The curves of the selected adapter, between the figures and the About page.
    tsHistory = new HistoryPage;
    pc->addTab(tsHistory, QStringLiteral("History"));
    CreateAboutPage();
    CreateCommandStrip();
    layout->addWidget(pnlBottom);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
    connect(pc, &QTabWidget::currentChanged, this, [this] { pcChange(); });
}

void TMainForm::CreateTrafficPage() {
    tsTraffic = new QWidget;
    tsTraffic->setObjectName(QStringLiteral("tsTraffic"));
    pc->addTab(tsTraffic, QStringLiteral("Traffic monitor"));
    auto* pageLayout = new QVBoxLayout(tsTraffic);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    GroupBox = new QGroupBox(tsTraffic);
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    // A widget under a style sheet no longer inherits its parent's font, so the page's
    // font is given to the frames and fields inside explicitly.
    const QFont pageFont = LayoutFont(LayoutFace::Arial, 11);
    GroupBox->setFont(pageFont);
    // Captions sit on the frame line, so the fields placed inside keep clear of it.
    GroupBox->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 2px; }"));
    pageLayout->addWidget(GroupBox, 1);

    TrafficTabs = new TabSet(tsTraffic);
    TrafficTabs->setObjectName(QStringLiteral("TrafficTabs"));
    TrafficTabs->setAccessibleName(QStringLiteral("Adapters"));
    TrafficTabs->setFont(LayoutFont(LayoutFace::MSSansSerif, 11));
    TrafficTabs->setFixedHeight(kTabsHeightPx);
    // The strip starts with three placeholder items; start-up empties them.
    for (const char* caption : {"1", "2", "3"})
        TrafficTabs->addItem({QString::fromLatin1(caption), {}});
    TrafficTabs->setTabIndex(0);
    TrafficTabs->setChangeHandler(
        [this](int newTab, bool& allowChange) { TrafficTabsChange(newTab, allowChange); });
    pageLayout->addWidget(TrafficTabs);
    // A container host leaves hundreds of vanished adapters behind: they go all at once from
    // the strip's context menu, or with the same command's shortcut anywhere in the window.
    RemoveAllDisconnectedAction = new QAction(this);
    RemoveAllDisconnectedAction->setObjectName(QStringLiteral("RemoveAllDisconnectedAction"));
    RemoveAllDisconnectedAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    RemoveAllDisconnectedAction->setShortcutContext(Qt::WindowShortcut);
    addAction(RemoveAllDisconnectedAction);
    connect(RemoveAllDisconnectedAction, &QAction::triggered, this,
            &TMainForm::RemoveAllDisconnectedClick);
    TrafficTabs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TrafficTabs, &QWidget::customContextMenuRequested, this,
            &TMainForm::TrafficTabsContextMenu);

    // The hardware address and the link speed must read whole: "DD-DD-DD-DD-DD-DD" takes
    // 114 pixels in Arial 11 and "1,000.00 Mbps" 73, 20 and 9 more than their fields held
    // inside border, padding and the line edit's own margins. Each gets 2 more, which a face
    // hinted to whole pixels needs. The description, whose whole text the tooltip shows
    // anyway, gives up the 33 pixels; the gaps between the three fields and the speed
    // field's right edge stay where they were.
    ledAdapterDescription =
        new LabeledEdit(QStringLiteral("ledAdapterDescription"), QRect(8, 32, 239, 20), GroupBox);
    ledAdapterDescription->setFont(pageFont);
    ledAdapterDescription->setLabelText(QStringLiteral("Adapter description"));
    connect(ledAdapterDescription, &QLineEdit::textChanged, this,
            [this] { ledAdapterDescriptionChange(); });
    ledMACAddress =
        new LabeledEdit(QStringLiteral("ledMACAddress"), QRect(253, 32, 125, 20), GroupBox);
    ledMACAddress->setFont(pageFont);
    ledMACAddress->setLabelText(QStringLiteral("MAC Address"));

    const QFont fieldFont = LayoutFont(LayoutFace::MSSansSerif, 11);
    auto group = [this, &pageFont](const char* name, const QString& caption,
                                   const QRect& geometry) {
        auto* box = new QGroupBox(caption, GroupBox);
        box->setObjectName(QString::fromLatin1(name));
        box->setFont(pageFont);
        box->setGeometry(geometry);
        return box;
    };
    auto field = [&fieldFont](const char* name, const QString& caption, const QRect& geometry,
                              QWidget* parent, const QColor& colour) {
        auto* edit = new LabeledEdit(QString::fromLatin1(name), geometry, parent);
        edit->setLabelText(caption);
        edit->setFont(fieldFont);
        setTextColour(edit, colour);
        return edit;
    };

    // Created in focus order: per second, average, peak, total (peak stands left of average).
    gbTime = group("gbTime", QStringLiteral("Time:"), QRect(8, 60, 457, 61));
    ledStartedAt =
        field("ledStartedAt", QStringLiteral("Started at"), QRect(8, 32, 141, 19), gbTime, kGreen);
    ledActiveFor =
        field("ledActiveFor", QStringLiteral("Duration"), QRect(156, 32, 113, 19), gbTime, kGreen);

    gbIN = group("gbIN", QStringLiteral("IN (download)"), QRect(8, 124, 457, 61));
    ledOctInSec =
        field("ledOctInSec", QStringLiteral("Traffic / second"), QRect(8, 32, 85, 19), gbIN, kRed);
    ledAvgINSec = field("ledAvgINSec", QStringLiteral("Average / second"), QRect(184, 32, 85, 19),
                        gbIN, kRed);
    ledPeakINSec =
        field("ledPeakINSec", QStringLiteral("Peak / second"), QRect(96, 32, 85, 19), gbIN, kRed);
    // A total grows to "1,023.99 MB" (63 pixels) where the layout left it room for 56; it
    // takes the width of the fields beside it from the empty end of its group.
    ledTotalIN = field("ledTotalIN", QStringLiteral("TOTAL"), QRect(276, 32, 85, 19), gbIN, kRed);

    gbOUT = group("gbOUT", QStringLiteral("OUT (upload)"), QRect(8, 188, 457, 61));
    ledOctOUTSec = field("ledOctOUTSec", QStringLiteral("Traffic / second"), QRect(8, 32, 85, 19),
                         gbOUT, kBlue);
    ledAvgOUTSec = field("ledAvgOUTSec", QStringLiteral("Average / second"), QRect(184, 32, 85, 19),
                         gbOUT, kBlue);
    ledPeakOUTSec = field("ledPeakOUTSec", QStringLiteral("Peak / second"), QRect(96, 32, 85, 19),
                          gbOUT, kBlue);
    ledTotalOUT =
        field("ledTotalOUT", QStringLiteral("TOTAL"), QRect(276, 32, 85, 19), gbOUT, kBlue);

    // Named before it gets any text: assistive technology may look at it as soon as it
    // does, and recognises the state line by its name.
    StatusText = new QLabel(GroupBox);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setText(QStringLiteral("StatusText"));
    StatusText->setFont(pageFont);
    StatusText->setGeometry(2, 255, 469, 18);
    StatusText->setAutoFillBackground(true);
    QPalette statusPalette = StatusText->palette();
    statusPalette.setColor(QPalette::Window, kCream);
    StatusText->setPalette(statusPalette);

    ledSpeed = new LabeledEdit(QStringLiteral("ledSpeed"), QRect(382, 32, 84, 19), GroupBox);
    ledSpeed->setLabelText(QStringLiteral("Speed"));
    ledSpeed->setFont(fieldFont);
    setTextColour(ledSpeed, palette().color(QPalette::WindowText));
}

void TMainForm::CreateAboutPage() {
    tsAbout = new QWidget;
    tsAbout->setObjectName(QStringLiteral("tsAbout"));
    pc->addTab(tsAbout, QStringLiteral("About..."));

    auto label = [this](const char* name, const QString& caption, const QPoint& at) {
        auto* l = new QLabel(caption, tsAbout);
        l->setObjectName(QString::fromLatin1(name));
        l->move(at);
        l->adjustSize();
        return l;
    };
    Label5 = label("Label5", QStringLiteral("HomePage:"), QPoint(122, 114));
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label5->setGeometry(122, 114, 54, 14); // its right edge lines up with Label6's

    RzURLLabel4 = new UrlLabel(QStringLiteral("RzURLLabel4"), tsAbout);
    RzURLLabel4->setText(kHomePage);
    RzURLLabel4->setTarget(kHomePage);
    RzURLLabel4->move(181, 113);
    RzURLLabel4->adjustSize();

    Label6 = label("Label6", QStringLiteral("EMail:"), QPoint(88, 138));
    Label6->setFixedSize(88, 13);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    RzURLLabel1 = new UrlLabel(QStringLiteral("RzURLLabel1"), tsAbout);
    RzURLLabel1->setText(kEmail);
    RzURLLabel1->setTarget(QStringLiteral("mailto:") + kEmail);
    RzURLLabel1->move(180, 137);
    RzURLLabel1->adjustSize();

    Image1 = new QLabel(tsAbout);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap(QStringLiteral(":/icon32.png")));
    Image1->setGeometry(216, 32, 32, 32);

    Label1 = label("Label1", QStringLiteral("Quenmara"), QPoint(152, 74));
    Label1->setFont(LayoutFont(LayoutFace::Arial, 13, true));
    Label1->adjustSize();

    Label2 = label("Label2", QStringLiteral("(Ver $V$)"), QPoint(207, 94));
}

void TMainForm::CreateCommandStrip() {
    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(kBottomHeightPx);
    pnlBottom->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    // Clear counters and Remove are never shown together, so they share one slot between
    // the freeze buttons and the stay-on-top box. Created in focus order.
    const QRect sharedSlot(189, 6, 89, 32);
    ClearCountersButton = new QPushButton(QStringLiteral("Clear counters"), pnlBottom);
    ClearCountersButton->setObjectName(QStringLiteral("ClearCountersButton"));
    ClearCountersButton->setGeometry(sharedSlot);
    RemoveInactiveButton = new QPushButton(QStringLiteral("Remove"), pnlBottom);
    RemoveInactiveButton->setObjectName(QStringLiteral("RemoveInactiveButton"));
    RemoveInactiveButton->setGeometry(sharedSlot);
    cbOnTop = new QCheckBox(QStringLiteral("Stay On Top"), pnlBottom);
    cbOnTop->setObjectName(QStringLiteral("cbOnTop"));
    cbOnTop->setGeometry(284, 8, 116, 30);
    BTNFreeze = glyphButton(QStringLiteral("BTNFreeze"), QStringLiteral("Freeze"),
                            QStringLiteral(":/freeze.png"), QRect(9, 6, 80, 32), pnlBottom);
    BTNExit = glyphButton(QStringLiteral("BTNExit"), QStringLiteral("Exit"),
                          QStringLiteral(":/exit.png"), QRect(404, 6, 81, 32), pnlBottom);
    BTNUnFreeze = glyphButton(QStringLiteral("BTNUnFreeze"), QStringLiteral("UnFreeze"),
                              QStringLiteral(":/unfreeze.png"), QRect(97, 6, 88, 32), pnlBottom);

    connect(ClearCountersButton, &QPushButton::clicked, this, &TMainForm::ClearCountersButtonClick);
    connect(RemoveInactiveButton, &QPushButton::clicked, this,
            &TMainForm::RemoveInactiveButtonClick);
    connect(cbOnTop, &QCheckBox::clicked, this, &TMainForm::cbOnTopClick);
    connect(BTNFreeze, &QPushButton::clicked, this, &TMainForm::BTNFreezeClick);
    connect(BTNExit, &QPushButton::clicked, this, &TMainForm::BTNExitClick);
    connect(BTNUnFreeze, &QPushButton::clicked, this, &TMainForm::BTNUnFreezeClick);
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

void TMainForm::ApplyCaptions() {
    setWindowTitle(QStringLiteral("Quenmara"));
    BTNFreeze->setText(QStringLiteral("暂停"));
    BTNUnFreeze->setText(QStringLiteral("继续"));
    BTNExit->setText(QStringLiteral("退出"));
    StatusText->setText(QStringLiteral("状态"));
    cbOnTop->setText(QStringLiteral("总在最前"));
    pc->setTabText(pc->indexOf(tsTraffic), QStringLiteral("流量监控"));
    ledAdapterDescription->setLabelText(QStringLiteral("适配器描述"));
    ledMACAddress->setLabelText(QStringLiteral("MAC地址"));
    ledSpeed->setLabelText(QStringLiteral("速度"));
    gbTime->setTitle(QStringLiteral("时间"));
    ledStartedAt->setLabelText(QStringLiteral("开始时间:"));
    ledActiveFor->setLabelText(QStringLiteral("持续时间:"));
    gbIN->setTitle(QStringLiteral("下载"));
    ledOctInSec->setLabelText(QStringLiteral("当前流量/秒"));
    ledPeakINSec->setLabelText(QStringLiteral("峰值流量/秒"));
    ledAvgINSec->setLabelText(QStringLiteral("平均流量/秒"));
    ledTotalIN->setLabelText(QStringLiteral("累计"));
    gbOUT->setTitle(QStringLiteral("上传"));
    ledOctOUTSec->setLabelText(QStringLiteral("当前流量/秒"));
    ledPeakOUTSec->setLabelText(QStringLiteral("峰值流量/秒"));
    ledAvgOUTSec->setLabelText(QStringLiteral("平均流量/秒"));
    ledTotalOUT->setLabelText(QStringLiteral("累计"));
    pc->setTabText(pc->indexOf(tsHistory), QStringLiteral("曲线"));
    pc->setTabText(pc->indexOf(tsAbout), QStringLiteral("关于"));
    Label1->setText(QStringLiteral("Quenmara"));
    Label1->adjustSize();
    SetLabelCaptionKeepingRight(Label5, QStringLiteral("主页:"));
    Label6->setText(QStringLiteral("邮箱:"));
    RzURLLabel4->setText(kHomePage);
    RzURLLabel4->adjustSize();
    RzURLLabel4->setTarget(kHomePage);
    // Now that the command strip shows them, the two commands speak the window's language.
    ClearCountersButton->setText(QStringLiteral("清零"));
    RemoveInactiveButton->setText(QStringLiteral("移除"));
    RemoveAllDisconnectedAction->setText(QStringLiteral("移除所有不连接的适配器"));
}

void TMainForm::SetLabelCaptionKeepingRight(QLabel* label, const QString& caption) {
    const int right = label->x() + label->width();
    label->setText(caption);
    label->adjustSize();
    label->move(right - label->width(), label->y());
}

void TMainForm::FormDestroy() {
    Timer->stop();
    disconnect(Timer, nullptr, this, nullptr);
    tsHistory->ShowTraffic(nullptr);
    // The list outlives the window: it must neither call back into it nor keep its handlers.
    m_adapters.SetListener(nullptr);
    m_adapters.SetFreezeHandlers({}, {});
    m_adapters.Clear();
}

void TMainForm::TimerTimer() {
    Timer->stop();
    try {
        PollInterfaces();
    } catch (const std::exception& error) {
        // Shown with the timer stopped, so a failure that repeats cannot pile up reports;
        // polling resumes once the user has seen it.
        TApplication::ShowError(QString::fromLocal8Bit(error.what()));
    }
    // Restarting measures the next interval from the end of this poll, so polls never
    // overlap.
    Timer->start();
}

void TMainForm::PollInterfaces() {
    quenmara::TMIBIfArray table;
    if (!m_source.ReadInterfaceTable(table)) {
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
    quenmara::AddressSnapshot addresses(m_source);
    m_adapters.Poll(table, addresses);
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
    QString text =
        traffic ? translatedStatus(QString::fromStdString(quenmara::GetStatusText(*traffic)))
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
