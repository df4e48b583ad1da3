// The form of the main window: its controls, where they sit, how they look, which handler
// each event reaches, and the captions the window starts with. What the window does is in
// MainFormUnit.cpp.

#include "window/MainFormUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "window/Fonts.h"
#include "window/HistoryPage.h"
#include "window/LabeledEdit.h"
#include "window/TabSet.h"
#include "window/UrlLabel.h"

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

} // namespace

void TMainForm::CreateControls() {
    setObjectName(QStringLiteral("MainForm"));
    setFont(LayoutFont(LayoutFace::Arial, 11));
    setWindowTitle(QStringLiteral("Quenmara"));
    setWindowIcon(QIcon(QStringLiteral(":/icon32.png")));
    setFixedSize(kClientWidthPx, kClientHeightPx);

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
    TrafficTabs->setAccessibleName(QStringLiteral("适配器"));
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
