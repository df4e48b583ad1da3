#include "window/MainFormUnit.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "window/Application.h"
#include "net/IPHelper.h"
#include "window/LabeledEdit.h"
#include "window/LocaleFormat.h"
#include "window/TabSet.h"
#include "window/UPub_Version.h"
#include "window/UrlLabel.h"

using quenmara::TTraffic;

namespace {

constexpr int kClientWidthPx = 491;
constexpr int kClientHeightPx = 381;
constexpr int kBottomHeightPx = 46;
constexpr int kTabsHeightPx = 21;

const QString kVersion = QStringLiteral("2.9");
const QString kHomePage = QStringLiteral("https://quenmara.example.org/");
const QString kEmail = QStringLiteral("quenmara@example.org");

const QColor kCream(255, 251, 240);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

QFont pixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    // Whole-pixel advances would widen every digit; the fixed-size fields are laid out
    // for the font's own widths.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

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

TMainForm::TMainForm(quenmara::InterfaceSource& source, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_source(source) {
    setObjectName(QStringLiteral("MainForm"));
    setFont(pixelFont(QStringLiteral("Arial"), 11));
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
    CreateAboutPage();
    CreateCommandStrip();
    layout->addWidget(pnlBottom);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance())) {
        connect(app, &TApplication::errorReported, this, [this] {
            if (m_pollFailed) {
                m_pollFailed = false;
                Timer->start();
            }
        });
    }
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
    const QFont pageFont = pixelFont(QStringLiteral("Arial"), 11);
    GroupBox->setFont(pageFont);
    // Captions sit on the frame line, so the fields placed inside keep clear of it.
    GroupBox->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 7px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0 2px; }"));
    pageLayout->addWidget(GroupBox, 1);

    TrafficTabs = new TabSet(tsTraffic);
    TrafficTabs->setObjectName(QStringLiteral("TrafficTabs"));
    TrafficTabs->setAccessibleName(QStringLiteral("Adapters"));
    TrafficTabs->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11));
    TrafficTabs->setFixedHeight(kTabsHeightPx);
    // The strip starts with three placeholder items; start-up empties them.
    for (const char* caption : {"1", "2", "3"})
        TrafficTabs->addItem({QString::fromLatin1(caption), {}, nullptr});
    TrafficTabs->setTabIndex(0);
    TrafficTabs->setChangeHandler(
        [this](int newTab, bool& allowChange) { TrafficTabsChange(newTab, allowChange); });
    pageLayout->addWidget(TrafficTabs);

    ledAdapterDescription =
        new LabeledEdit(QStringLiteral("ledAdapterDescription"), QRect(8, 32, 272, 20), GroupBox);
    ledAdapterDescription->setFont(pageFont);
    ledAdapterDescription->setLabelText(QStringLiteral("Adapter description"));
    connect(ledAdapterDescription, &QLineEdit::textChanged, this,
            [this] { ledAdapterDescriptionChange(); });
    ledMACAddress =
        new LabeledEdit(QStringLiteral("ledMACAddress"), QRect(286, 32, 103, 20), GroupBox);
    ledMACAddress->setFont(pageFont);
    ledMACAddress->setLabelText(QStringLiteral("MAC Address"));

    const QFont fieldFont = pixelFont(QStringLiteral("MS Sans Serif"), 11);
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
    ledTotalIN = field("ledTotalIN", QStringLiteral("TOTAL"), QRect(276, 32, 65, 19), gbIN, kRed);

    gbOUT = group("gbOUT", QStringLiteral("OUT (upload)"), QRect(8, 188, 457, 61));
    ledOctOUTSec = field("ledOctOUTSec", QStringLiteral("Traffic / second"), QRect(8, 32, 85, 19),
                         gbOUT, kBlue);
    ledAvgOUTSec = field("ledAvgOUTSec", QStringLiteral("Average / second"), QRect(184, 32, 85, 19),
                         gbOUT, kBlue);
    ledPeakOUTSec = field("ledPeakOUTSec", QStringLiteral("Peak / second"), QRect(96, 32, 85, 19),
                          gbOUT, kBlue);
    ledTotalOUT =
        field("ledTotalOUT", QStringLiteral("TOTAL"), QRect(276, 32, 65, 19), gbOUT, kBlue);

    StatusText = new QLabel(QStringLiteral("StatusText"), GroupBox);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setFont(pageFont);
    StatusText->setGeometry(2, 255, 469, 18);
    StatusText->setAutoFillBackground(true);
    QPalette statusPalette = StatusText->palette();
    statusPalette.setColor(QPalette::Window, kCream);
    StatusText->setPalette(statusPalette);

    ledSpeed = new LabeledEdit(QStringLiteral("ledSpeed"), QRect(393, 32, 73, 19), GroupBox);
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
    Label1->setFont(pixelFont(QStringLiteral("Arial"), 13, true));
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
    ClearDisplay();
    SelectedTraffic = nullptr;
    pcChange();
    Timer->start();
    Label2->setText(StampVersion(Label2->text(), kVersion));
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
    pc->setTabText(pc->indexOf(tsAbout), QStringLiteral("关于"));
    Label1->setText(QStringLiteral("Quenmara"));
    Label1->adjustSize();
    SetLabelCaptionKeepingRight(Label5, QStringLiteral("主页:"));
    Label6->setText(QStringLiteral("邮箱:"));
    RzURLLabel4->setText(kHomePage);
    RzURLLabel4->adjustSize();
    RzURLLabel4->setTarget(kHomePage);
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
    SelectedTraffic = nullptr;
    m_byIndex.clear();
    m_newAdapters.clear();
    TrafficTabs->clearItems();
}

void TMainForm::TimerTimer() {
    Timer->stop();
    try {
        PollInterfaces();
    } catch (...) {
        // The timer stays stopped while the error is on screen, so a failure that repeats
        // cannot pile up reports; polling resumes once the user has seen it.
        m_pollFailed = true;
        throw;
    }
    // Restarting measures the next interval from the end of this poll, so polls never
    // overlap.
    Timer->start();
}

void TMainForm::PollInterfaces() {
    quenmara::TMIBIfArray table;
    // A failed read says nothing about the adapters: leave every record as it is and try
    // again at the next poll.
    if (!m_source.ReadInterfaceTable(table))
        return;

    for (int i = 0; i < TrafficTabs->itemCount(); ++i) {
        if (TTraffic* traffic = TrafficTabs->record(i); traffic && traffic->Connected)
            traffic->Seen = false;
    }

    quenmara::AddressSnapshot addresses(m_source);
    try {
        for (const quenmara::MIB_IFROW& row : table) {
            if (TTraffic* traffic = FindTraffic(row.dwIndex)) {
                traffic->UpdateCounters(row.dwInOctets, row.dwOutOctets, row.dwSpeed);
                continue;
            }
            auto traffic = std::make_unique<TTraffic>(row, quenmara::TTrafficNotify{}, addresses);
            traffic->Seen = true;
            traffic->OnFreeze = [this](TTraffic& t) { TrafficFrozen(t); };
            traffic->OnUnFreeze = [this](TTraffic& t) { TrafficUnFrozen(t); };
            AdapterAdded(std::move(traffic));
        }
    } catch (...) {
        AppendNewAdapters(); // records created so far belong in the list, not in limbo
        throw;
    }
    AppendNewAdapters();

    for (int i = 0; i < TrafficTabs->itemCount(); ++i) {
        if (TTraffic* traffic = TrafficTabs->record(i); traffic && !traffic->Seen)
            traffic->MarkDisconnected();
    }
    RefreshDisplay();
}

TTraffic* TMainForm::FindTraffic(std::uint32_t ifIndex) {
    const auto found = m_byIndex.find(ifIndex);
    if (found == m_byIndex.end())
        return nullptr;
    found->second->Seen = true;
    return found->second;
}

void TMainForm::AdapterAdded(std::unique_ptr<TTraffic> traffic) {
    m_byIndex[traffic->IfIndex] = traffic.get();
    m_newAdapters.push_back(std::move(traffic));
}

void TMainForm::AppendNewAdapters() {
    if (m_newAdapters.empty())
        return;
    std::vector<TabSet::Item> items;
    items.reserve(m_newAdapters.size());
    for (auto& traffic : m_newAdapters) {
        const QString description = QString::fromUtf8(traffic->AdapterDescription);
        const QString mac = QString::fromUtf8(traffic->MACAddress);
        items.push_back({QString::fromUtf8(traffic->IPAddress),
                         description.isEmpty() ? mac : description + u'\n' + mac,
                         std::move(traffic)});
    }
    m_newAdapters.clear();
    TrafficTabs->addItems(std::move(items));
    // Every newly seen adapter brings the selection back to the first tab.
    TrafficTabs->setTabIndex(0);
}

void TMainForm::TrafficFrozen(TTraffic& traffic) {
    BTNFreeze->setEnabled(traffic.Running);
    BTNUnFreeze->setEnabled(!traffic.Running);
}

void TMainForm::TrafficUnFrozen(TTraffic& traffic) {
    TrafficFrozen(traffic);
}

void TMainForm::TrafficTabsChange(int NewTab, bool& AllowChange) {
    SelectedTraffic = NewTab == -1 ? nullptr : TrafficTabs->record(NewTab);
    RefreshDisplay();
    AllowChange = true;
}

void TMainForm::BTNFreezeClick() {
    if (SelectedTraffic)
        SelectedTraffic->Freeze();
}

void TMainForm::BTNUnFreezeClick() {
    if (SelectedTraffic)
        SelectedTraffic->UnFreeze();
}

void TMainForm::ClearCountersButtonClick() {
    if (SelectedTraffic)
        SelectedTraffic->ClearCounters();
    RefreshDisplay();
}

void TMainForm::RemoveInactiveButtonClick() {
    if (SelectedTraffic && !SelectedTraffic->Connected) {
        const int index = TrafficTabs->tabIndex();
        m_byIndex.erase(SelectedTraffic->IfIndex);
        SelectedTraffic = nullptr;
        TrafficTabs->deleteItem(index);
        // Keep a selection while items remain, so the refresh below does not take the
        // remaining adapters and their counters away with it.
        if (TrafficTabs->itemCount() >= 2)
            TrafficTabs->selectPrevious();
        else if (TrafficTabs->itemCount() == 1) {
            // The one left is already current, so the strip sees no change to report.
            bool allowChange = true;
            TrafficTabsChange(TrafficTabs->tabIndex(), allowChange);
        }
    }
    RefreshDisplay();
}

void TMainForm::RefreshDisplay() {
    if (!SelectedTraffic) {
        ClearDisplay();
        return;
    }
    const TTraffic& t = *SelectedTraffic;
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
    StatusText->setText(translatedStatus(QString::fromStdString(quenmara::GetStatusText(t))));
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
    m_byIndex.clear();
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
