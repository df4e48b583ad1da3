/*
 * Builds the history page. It has a bold heading with the adapter's description and address, two
 * buttons that choose the last minute or the last hour, a grid of current and peak download and
 * upload figures, and the chart below. ShowTraffic, setDisplayLocale and setSpan all end in
 * Refresh, which updates the figures and the chart only while the page is visible. While the page
 * is hidden, Refresh sets m_behind instead, and showEvent catches up later. The traffic record is
 * only read, here and by the chart, which is given the record's History.
 */
#include "window/HistoryPage.h"

#include <algorithm>
#include <utility>

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "traffic/TrafficUnit.h"
#include "window/HistoryChart.h"
#include "window/LocaleFormat.h"

using quenmara::HistorySpan;

namespace {

// The same red and blue as the chart's curves, so the figures and legend bars match the curves.
const QColor kInColour(255, 0, 0);
const QColor kOutColour(0, 0, 255);
constexpr int kButtonHeightPx = 20;
constexpr int kButtonPaddingPx = 24;
constexpr int kKeyWidthPx = 14;
constexpr int kKeyHeightPx = 3;

const QString kNothingSelected = QStringLiteral("未选择适配器");

QLabel* valueLabel(const char* name, const QString& accessibleName, const QColor& colour,
                   QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(accessibleName);
    // The figures can be selected with the mouse so they can be copied; the WindowText colour ties
    // each figure to its curve.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

// A short bar in the curve's colour, as a legend beside the direction's name.
QFrame* keyBar(const QColor& colour, QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setFixedSize(kKeyWidthPx, kKeyHeightPx);
    // Auto-fill paints the frame with its palette's Window colour, which is what makes the bar
    // visible at all.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, colour);
    bar->setPalette(pal);
    return bar;
}

QPushButton* spanButton(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    // As wide as the caption needs: the two sit beside the heading, which gets the rest.
    button->setFixedSize(button->fontMetrics().horizontalAdvance(caption) + kButtonPaddingPx,
                         kButtonHeightPx);
    return button;
}

} // namespace

HistoryPage::HistoryPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsHistory"));

    m_adapter = new QLabel(this);
    m_adapter->setObjectName(QStringLiteral("lblAdapter"));
    m_adapter->setAccessibleName(QStringLiteral("适配器"));
    QFont headingFont = font();
    headingFont.setBold(true);
    m_adapter->setFont(headingFont);
    // The heading is elided to the room left beside the buttons, never widening the page.
    m_adapter->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_minuteButton = spanButton("BTNSpanMinute", QStringLiteral("1 分钟"), this);
    m_hourButton = spanButton("BTNSpanHour", QStringLiteral("60 分钟"), this);
    m_minuteButton->setChecked(true);
    // The group is exclusive by default, so checking one button unchecks the other.
    auto* spans = new QButtonGroup(this);
    spans->addButton(m_minuteButton);
    spans->addButton(m_hourButton);
    connect(m_minuteButton, &QPushButton::toggled, this, [this](bool checked) {
        // Only the button that becomes checked acts. The other button's toggle to false is
        // ignored, so one click calls setSpan once.
        if (checked)
            setSpan(HistorySpan::LastMinute);
    });
    connect(m_hourButton, &QPushButton::toggled, this, [this](bool checked) {
        if (checked)
            setSpan(HistorySpan::LastHour);
    });

    auto* heading = new QHBoxLayout;
    heading->setSpacing(0);
    heading->addWidget(m_adapter, 1);
    heading->addSpacing(6);
    heading->addWidget(m_minuteButton);
    heading->addWidget(m_hourButton);

    m_inNow = valueLabel("lblInNow", QStringLiteral("下载当前流量/秒"), kInColour, this);
    m_inPeak = valueLabel("lblInPeak", QStringLiteral("下载峰值流量/秒"), kInColour, this);
    m_outNow = valueLabel("lblOutNow", QStringLiteral("上传当前流量/秒"), kOutColour, this);
    m_outPeak = valueLabel("lblOutPeak", QStringLiteral("上传峰值流量/秒"), kOutColour, this);

    auto* values = new QGridLayout;
    values->setHorizontalSpacing(6);
    values->setVerticalSpacing(2);
    const struct {
        const char* name;
        QColor colour;
        QLabel* now;
        QLabel* peak;
    } rows[] = {{"下载", kInColour, m_inNow, m_inPeak}, {"上传", kOutColour, m_outNow, m_outPeak}};
    for (int row = 0; row < 2; ++row) {
        values->addWidget(keyBar(rows[row].colour, this), row, 0, Qt::AlignVCenter);
        values->addWidget(new QLabel(QString::fromUtf8(rows[row].name), this), row, 1);
        auto* nowCaption = new QLabel(QStringLiteral("当前流量/秒"), this);
        nowCaption->setBuddy(rows[row].now);
        values->addWidget(nowCaption, row, 2);
        values->addWidget(rows[row].now, row, 3);
        auto* peakCaption = new QLabel(QStringLiteral("峰值流量/秒"), this);
        peakCaption->setBuddy(rows[row].peak);
        values->addWidget(peakCaption, row, 4);
        values->addWidget(rows[row].peak, row, 5);
    }
    // Room for "1,023.99 MB" keeps the peak column still while the figures change.
    const int valueWidth = fontMetrics().horizontalAdvance(QStringLiteral("1,023.99 MB")) + 8;
    values->setColumnMinimumWidth(3, valueWidth);
    // An empty seventh column takes the spare width and keeps the six columns packed to the left.
    values->setColumnStretch(6, 1);

    m_chart = new HistoryChart(this);
    m_chart->setEmptyText(kNothingSelected);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    layout->addLayout(heading);
    layout->addLayout(values);
    layout->addWidget(m_chart, 1);

    // Sets the number format and puts the figures and heading into the nothing-selected state
    // before the page is first shown.
    setDisplayLocale(QLocale());
    ShowTraffic(nullptr);
}

void HistoryPage::ShowTraffic(const quenmara::TTraffic* traffic) {
    m_traffic = traffic;
    // The chart reads the record's History directly, so each later refresh shows whatever that
    // history holds at that moment.
    m_chart->setHistory(traffic ? &traffic->History : nullptr);
    takeIdentity();
    m_behind = true;
    Refresh();
}

void HistoryPage::setDisplayLocale(const QLocale& locale) {
    m_locale = locale;
    m_chart->setNumberFormat(NumberFormatOf(locale));
    m_behind = true;
    Refresh();
}

void HistoryPage::setSpan(HistorySpan span) {
    // setChecked on a button that changes state fires its toggled handler, which comes back here.
    // That inner call passes the guard below and updates the chart, so the outer call then finds
    // the span equal and returns.
    m_minuteButton->setChecked(span == HistorySpan::LastMinute);
    m_hourButton->setChecked(span == HistorySpan::LastHour);
    if (m_chart->span() == span)
        return;
    m_chart->setSpan(span);
    m_behind = true;
    Refresh();
}

HistorySpan HistoryPage::span() const {
    return m_chart->span();
}

void HistoryPage::Refresh() {
    // A hidden page does no work; m_behind records that its texts and chart are stale.
    if (!isVisible()) {
        m_behind = true;
        return;
    }
    m_behind = false;
    updateTexts();
    m_chart->refresh();
}

void HistoryPage::takeIdentity() {
    const QString description =
        m_traffic ? QString::fromStdString(m_traffic->AdapterDescription) : kNothingSelected;
    const QString address = m_traffic ? QString::fromStdString(m_traffic->IPAddress) : QString();
    // An unchanged identity returns here, so the heading is not elided again on every refresh.
    if (description == m_description && address == m_address)
        return;
    m_description = description;
    m_address = address;
    updateHeading();
}

void HistoryPage::updateTexts() {
    // A connected record follows its interface's description and address.
    takeIdentity();
    if (!m_traffic) {
        // With no record, the four figures are cleared; the heading was already set to the
        // nothing-selected text by takeIdentity.
        for (QLabel* label : {m_inNow, m_inPeak, m_outNow, m_outPeak})
            label->clear();
        return;
    }
    const quenmara::TNumberFormat format = NumberFormatOf(m_locale);
    auto bytes = [&format](std::uint64_t octets) {
        return QString::fromStdString(quenmara::BytesToStr(octets, format));
    };
    // Current figures come from the newest sample, while the peaks follow the span the buttons
    // select.
    const quenmara::TrafficRate now = m_traffic->History.latest();
    const quenmara::TrafficRate peak = m_traffic->History.peak(span());
    // A label named for assistive technology no longer reads out its text, so the figure
    // goes into its description too: "下载当前流量/秒", "1.50 KB".
    for (const auto& [label, text] : {std::pair{m_inNow, bytes(now.in)},
                                      std::pair{m_inPeak, bytes(peak.in)},
                                      std::pair{m_outNow, bytes(now.out)},
                                      std::pair{m_outPeak, bytes(peak.out)}}) {
        label->setText(text);
        label->setAccessibleDescription(text);
    }
}

void HistoryPage::updateHeading() {
    // A long description gives way; the address, which also captions the adapter's tab,
    // stays whole.
    const QString gap = QStringLiteral("  ");
    // The two-space gap appears only when both parts are present, so a record with no description
    // shows just its address.
    const QString address =
        m_address.isEmpty() || m_description.isEmpty() ? m_address : gap + m_address;
    const QFontMetrics metrics(m_adapter->font());
    // room is the label's width minus the address's width, and is never below zero, so on a narrow
    // label the description shrinks first.
    const int room = std::max(0, m_adapter->width() - metrics.horizontalAdvance(address));
    const QString shown = metrics.elidedText(m_description, Qt::ElideRight, room) + address;
    const QString full = m_description + address;
    m_adapter->setText(shown);
    // The tooltip appears only when the description was elided and carries the full text.
    m_adapter->setToolTip(shown == full ? QString() : full);
    m_adapter->setAccessibleDescription(full);
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up on any change that arrived while the page was hidden.
    if (m_behind)
        Refresh();
}

void HistoryPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The elided text depends on the label's width, so it is recomputed on every resize.
    updateHeading();
}
