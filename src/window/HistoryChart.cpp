/*
 * Draws a traffic history as a 60-slot line chart and chooses its vertical scale. HistoryAxisFor
 * turns the span's peak into round, labelled steps. plotRectFor fits the plot around the widest
 * label and a row of time captions, and paintEvent places each history point at a slot's x and at
 * a height measured against the axis top. Mouse moves map x back to a slot, and hover stores it in
 * m_hoverSlot; the painted readout and the accessible description both read that slot through
 * pointInSlot. The history, span and format setters, and hover, all go through refresh, which
 * rebuilds the description before it schedules a repaint.
 */
#include "window/HistoryChart.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

using quenmara::HistoryPoint;
using quenmara::HistorySpan;
using quenmara::TrafficHistory;

namespace {

// Both spans hold 60 points; the newest sits at the right edge.
constexpr int kSlots = 60;
// The scale has at most kMaxSteps steps, units go up by factors of 1024, and the top is never
// below 1024 octets, so a silent adapter still gets a scale.
constexpr int kMaxSteps = 5;
constexpr int kUnitStep = 1024;
constexpr std::uint64_t kMinTopOctets = 1024;

constexpr qreal kLabelGapPx = 4;
constexpr qreal kRightMarginPx = 8;
constexpr qreal kCurveWidthPx = 1.5;
constexpr qreal kPeakCurveWidthPx = 1;
constexpr qreal kReadoutPaddingPx = 4;
constexpr qreal kDotRadiusPx = 2.5;

const QColor kInColour(255, 0, 0);
const QColor kOutColour(0, 0, 255);
const QColor kGridColour(225, 225, 225);
const QColor kFrameColour(160, 160, 160);

// Indexed by the unit that HistoryAxisFor settles on; the last entry caps how far it climbs.
constexpr std::array<const char*, 5> kUnits{"B", "KB", "MB", "GB", "TB"};

// n with format's thousands separator between groups of three digits.
QString groupedDigits(std::uint64_t n, const quenmara::TNumberFormat& format) {
    // A separator goes before each digit that has a multiple of three digits after it. For 1234567
    // (7 digits) that is before indices 1 and 4, which gives 1,234,567 with a comma separator.
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            text += format.ThousandSeparator;
        text += digits[i];
    }
    return QString::fromStdString(text);
}

// tenths / 10 with one decimal when it has one: "1,500", "0.2".
QString tenthsText(std::uint64_t tenths, bool withDecimal, const quenmara::TNumberFormat& format) {
    // The whole part is grouped, then the tenths digit follows the decimal separator. 15 tenths
    // with a decimal gives 1.5; 15000 tenths without one gives 1,500.
    QString text = groupedDigits(tenths / 10, format);
    if (withDecimal)
        text += QString::fromStdString(format.DecimalSeparator) +
                QChar(static_cast<char16_t>(u'0' + tenths % 10));
    return text;
}

// A line of whole device pixels as near to at as can be: the pen width and the position of
// its centre, so that its edges fall on pixel boundaries at any scale.
struct CrispLine {
    qreal width;
    qreal centre;
};

// The width is rounded to whole device pixels, and so is the line's start. At a ratio of 1.5 and
// at = 10, the width is 2 device pixels (1.33 logical), the start is round(15 - 1) = 14, and the
// centre is back at 10. At a ratio of 1 and at = 10, the centre is 10.5, which fills pixel 10
// exactly.
CrispLine crispLine(qreal at, qreal devicePixelRatio) {
    const qreal deviceWidth = std::max<qreal>(1, std::round(devicePixelRatio));
    const qreal start = std::round(at * devicePixelRatio - deviceWidth / 2);
    return {deviceWidth / devicePixelRatio, (start + deviceWidth / 2) / devicePixelRatio};
}

// The height of a line of the chart's texts. Chinese characters come from a fallback font
// whose lines are taller than the Latin font's, so measure a line that holds some.
qreal lineHeightOf(const QFont& font) {
    return std::ceil(QFontMetricsF(font)
                         .boundingRect(QRectF(), Qt::AlignLeft, QStringLiteral("现在 0"))
                         .height());
}

// ago counts slots back from the newest, so 0 is the rightmost slot. The unit follows the span:
// seconds for the minute, minutes for the hour.
QString agoText(HistorySpan span, int ago) {
    if (span == HistorySpan::LastMinute)
        return ago == 0 ? QStringLiteral("现在") : QStringLiteral("%1 秒前").arg(ago);
    return ago == 0 ? QStringLiteral("本分钟") : QStringLiteral("%1 分钟前").arg(ago);
}

} // namespace

HistoryAxis HistoryAxisFor(std::uint64_t peakOctets, const quenmara::TNumberFormat& format) {
    // A smaller peak is raised to kMinTopOctets, so a peak of 0 yields a scale from 0 to 1.0 KB in
    // five steps of 0.2 KB.
    const std::uint64_t amount = std::max(peakOctets, kMinTopOctets);
    std::size_t unit = 0;
    double unitOctets = 1;
    // Climbs while the amount is at least 1024 of the current unit. 1,536,000 octets passes B and
    // KB and settles in MB at about 1.46.
    while (unit + 1 < kUnits.size() && amount / unitOctets >= kUnitStep) {
        ++unit;
        unitOctets *= kUnitStep;
    }
    // The smallest 1-2-5 step that reaches the amount in at most kMaxSteps; when its top
    // passes 1,024 of the unit, the next unit reads better ("1.0 MB", not "1,500 KB").
    for (;;) {
        const double value = amount / unitOctets;
        std::uint64_t stepTenths = 1;
        int steps = 0;
        // The candidates run 1, 2, 5, 10, 20, 50 and so on, in tenths of the unit. The first whose
        // step count ceil(value * 10 / step) is at most kMaxSteps wins; the count shrinks as the
        // candidates grow, so one always fits.
        for (std::uint64_t decade = 1;; decade *= 10) {
            const std::uint64_t candidates[] = {decade, 2 * decade, 5 * decade};
            const auto fits = std::find_if(candidates, std::end(candidates), [&](auto tenths) {
                return std::ceil(value * 10 / static_cast<double>(tenths)) <= kMaxSteps;
            });
            if (fits != std::end(candidates)) {
                stepTenths = *fits;
                steps = static_cast<int>(std::ceil(value * 10 / static_cast<double>(stepTenths)));
                break;
            }
        }
        const std::uint64_t topTenths = stepTenths * static_cast<std::uint64_t>(steps);
        // Example: 1,044,480 octets is 1020 KB. A 200 KB step needs 6 steps, so 500 KB is taken
        // with 3 steps, a top of 1,500 KB. That passes 1,024, so the loop repeats in MB, where
        // about 0.996 gives five 0.2 MB steps up to 1.0 MB. At TB there is no next unit, so that
        // unit is kept whatever the top is.
        if (topTenths > kUnitStep * 10 && unit + 1 < kUnits.size()) {
            ++unit;
            unitOctets *= kUnitStep;
            continue;
        }
        HistoryAxis axis;
        // The top is the amount of the last label, so the highest label sits exactly on the plot's
        // top edge.
        axis.topOctets = static_cast<double>(topTenths) / 10 * unitOctets;
        // Labels get a decimal only when a step is not a whole number of the unit: 0.2 MB steps
        // read 0.2, 0.4, and so on, while 200 KB steps read 200, 400.
        const bool decimals = stepTenths % 10 != 0;
        const QString unitText = QString::fromLatin1(kUnits[unit]);
        axis.labels.push_back(QStringLiteral("0"));
        for (int i = 1; i <= steps; ++i) {
            axis.labels.push_back(
                tenthsText(stepTenths * static_cast<std::uint64_t>(i), decimals, format) + u' ' +
                unitText);
        }
        return axis;
    }
}

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HistoryChart"));
    setAccessibleName(QStringLiteral("流量曲线"));
    setMouseTracking(true);
}

void HistoryChart::setHistory(const TrafficHistory* history) {
    m_history = history;
    refresh();
}

void HistoryChart::setSpan(HistorySpan span) {
    m_span = span;
    refresh();
}

void HistoryChart::setNumberFormat(const quenmara::TNumberFormat& format) {
    m_format = format;
    refresh();
}

// Only paintEvent reads the empty text, so a repaint is enough and the description stays as it is.
void HistoryChart::setEmptyText(const QString& text) {
    m_emptyText = text;
    update();
}

void HistoryChart::refresh() {
    updateDescription();
    update();
}

QSize HistoryChart::sizeHint() const {
    return {459, 220};
}

HistoryAxis HistoryChart::axis() const {
    // The axis is scaled to the larger of the span's download and upload peaks, so both curves
    // share one axis. With no history the peak is zero and the 1 KB minimum applies.
    const quenmara::TrafficRate peak =
        m_history ? m_history->peak(m_span) : quenmara::TrafficRate{};
    return HistoryAxisFor(std::max(peak.in, peak.out), m_format);
}

QRectF HistoryChart::plotRect() const {
    return plotRectFor(axis());
}

// The left edge clears the widest label plus a gap on each side of it; labels up to 40.3 pixels
// wide put the plot at x = 49. Width and height are kept at least 1, so a tiny widget still gets a
// rect that has an area.
QRectF HistoryChart::plotRectFor(const HistoryAxis& axis) const {
    const QFontMetricsF metrics(font());
    qreal labelWidth = 0;
    for (const QString& label : axis.labels)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
    // Half a line above keeps the top label whole; a line below holds the time labels.
    const qreal left = std::ceil(labelWidth + 2 * kLabelGapPx);
    const qreal top = std::ceil(metrics.height() / 2);
    const qreal bottom = lineHeightOf(font()) + kLabelGapPx / 2;
    return QRectF(left, top, std::max<qreal>(1, width() - left - kRightMarginPx),
                  std::max<qreal>(1, height() - top - bottom));
}

// Slot 0 sits on the plot's left edge and slot 59 on its right edge, with 58 equal gaps between
// them.
qreal HistoryChart::slotX(const QRectF& plot, int slot) const {
    return plot.left() + plot.width() * slot / (kSlots - 1);
}

int HistoryChart::slotAt(qreal x) const {
    const QRectF plot = plotRect();
    // An x up to half a slot spacing beyond either edge still counts. This matches the rounding to
    // the nearest slot, so the end slots are as easy to reach as the others.
    if (x < plot.left() - plot.width() / (2 * (kSlots - 1)) ||
        x > plot.right() + plot.width() / (2 * (kSlots - 1)))
        return -1;
    const auto slot =
        static_cast<int>(std::lround((x - plot.left()) / plot.width() * (kSlots - 1)));
    return std::clamp(slot, 0, kSlots - 1);
}

int HistoryChart::pointInSlot(int slot) const {
    if (!m_history || slot < 0)
        return -1;
    const int count = static_cast<int>(m_history->count(m_span));
    // The points fill the rightmost slots. With 20 points, slots 40 to 59 hold points 0 to 19, and
    // slot 39 gives -1. A negative slot, as slotAt returns outside the plot, also gives -1.
    const int point = slot - (kSlots - count);
    return point >= 0 ? point : -1;
}

QString HistoryChart::bytesText(std::uint64_t octets) const {
    return QString::fromStdString(quenmara::BytesToStr(octets, m_format));
}

QString HistoryChart::readout() const {
    const int index = pointInSlot(m_hoverSlot);
    if (index < 0)
        return {};
    const HistoryPoint point = m_history->point(m_span, static_cast<std::size_t>(index));
    const QString perSecond = QStringLiteral("/秒");
    // A slot's age is its distance from the right edge: slot 59 reads as now, and slot 29 as 30
    // seconds or minutes ago. The minute span lists averages only; the hour span gives each
    // minute's average and peak.
    QString text = agoText(m_span, kSlots - 1 - m_hoverSlot);
    if (m_span == HistorySpan::LastMinute) {
        text += QStringLiteral("\n下载 ") + bytesText(point.average.in) + perSecond;
        text += QStringLiteral("\n上传 ") + bytesText(point.average.out) + perSecond;
    } else {
        text += QStringLiteral("\n下载 平均 %1%3, 峰值 %2%3")
                    .arg(bytesText(point.average.in), bytesText(point.peak.in), perSecond);
        text += QStringLiteral("\n上传 平均 %1%3, 峰值 %2%3")
                    .arg(bytesText(point.average.out), bytesText(point.peak.out), perSecond);
    }
    return text;
}

void HistoryChart::updateDescription() {
    QString description = readout();
    // With nothing under the mouse, the description falls back to the span's peaks. With no
    // history it stays empty.
    if (description.isEmpty() && m_history) {
        const quenmara::TrafficRate peak = m_history->peak(m_span);
        description = (m_span == HistorySpan::LastMinute ? QStringLiteral("最近 1 分钟")
                                                         : QStringLiteral("最近 60 分钟")) +
                      QStringLiteral(": 下载峰值 %1/秒, 上传峰值 %2/秒")
                          .arg(bytesText(peak.in), bytesText(peak.out));
    }
    // The text is compared first, so an unchanged description is not set again on every refresh.
    if (description != accessibleDescription())
        setAccessibleDescription(description);
}

void HistoryChart::hover(int slot) {
    // Moves within one slot end here, so the description is rebuilt and the chart repainted only
    // when the hovered slot changes.
    if (slot == m_hoverSlot)
        return;
    m_hoverSlot = slot;
    refresh();
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    hover(slotAt(event->position().x()));
    QWidget::mouseMoveEvent(event);
}

void HistoryChart::leaveEvent(QEvent* event) {
    // Leaving the widget removes the cursor line, the dots and the readout box.
    hover(-1);
    QWidget::leaveEvent(event);
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QColor textColour = palette().color(QPalette::WindowText);
    const QColor quietColour = palette().color(QPalette::PlaceholderText);

    // Without a history only the empty text is drawn: no scale, frame or curves.
    if (!m_history) {
        painter.setPen(quietColour);
        painter.drawText(rect(), Qt::AlignCenter, m_emptyText);
        return;
    }

    const HistoryAxis axis = this->axis();
    const QRectF plot = plotRectFor(axis);
    const QFontMetricsF metrics(font());
    const qreal lineHeight = lineHeightOf(font());
    painter.fillRect(plot, palette().color(QPalette::Base));

    // The scale: a faint line and a label for every step.
    const int steps = static_cast<int>(axis.labels.size()) - 1;
    for (int i = 0; i <= steps; ++i) {
        const qreal y = plot.bottom() - plot.height() * i / steps;
        const CrispLine line = crispLine(y, dpr);
        // Step 0 is the baseline and the last step is the top edge. Both get the frame instead of
        // a grid line.
        if (i != 0 && i != steps) {
            painter.setPen(QPen(kGridColour, line.width));
            painter.drawLine(QPointF(plot.left(), line.centre), QPointF(plot.right(), line.centre));
        }
        painter.setPen(textColour);
        // Each label box ends a gap short of the plot and is centred on its step. This is why
        // plotRectFor leaves half a line above the plot for the top label.
        const QRectF labelBox(0, y - metrics.height() / 2, plot.left() - kLabelGapPx,
                              metrics.height());
        painter.drawText(labelBox, Qt::AlignRight | Qt::AlignVCenter, axis.labels[i]);
    }

    // The time: the span's start on the left, now on the right.
    const bool minutes = m_span == HistorySpan::LastMinute;
    const QRectF timeBox(plot.left(), plot.bottom() + kLabelGapPx / 2, plot.width(), lineHeight);
    painter.setPen(textColour);
    painter.drawText(timeBox, Qt::AlignLeft | Qt::AlignTop,
                     minutes ? QStringLiteral("1 分钟前") : QStringLiteral("1 小时前"));
    painter.drawText(timeBox, Qt::AlignHCenter | Qt::AlignTop,
                     minutes ? QStringLiteral("30 秒前") : QStringLiteral("30 分钟前"));
    painter.drawText(timeBox, Qt::AlignRight | Qt::AlignTop, QStringLiteral("现在"));

    const int count = static_cast<int>(m_history->count(m_span));
    // Amounts map linearly, from 0 at the plot's bottom to axis.topOctets at its top.
    auto yOf = [&](std::uint64_t octets) {
        return plot.bottom() - plot.height() * (static_cast<double>(octets) / axis.topOctets);
    };
    // Point i goes to slot kSlots - count + i, so the newest point is always at the right edge and
    // a short history starts partway across.
    auto curve = [&](auto amountOf) {
        QPolygonF line;
        for (int i = 0; i < count; ++i) {
            const HistoryPoint point = m_history->point(m_span, static_cast<std::size_t>(i));
            line << QPointF(slotX(plot, kSlots - count + i), yOf(amountOf(point)));
        }
        return line;
    };
    auto stroke = [&](const QPolygonF& line, QColor colour, qreal width) {
        QPen pen(colour, width);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        if (line.size() == 1) {
            // One sample has no line yet: a dot shows that it is there.
            painter.setBrush(colour);
            painter.drawEllipse(line.front(), kDotRadiusPx, kDotRadiusPx);
        } else {
            painter.drawPolyline(line);
        }
    };
    // The area under a curve is closed down to the baseline below its first and last points. A
    // single point encloses no area, so nothing is filled for it.
    auto fill = [&](const QPolygonF& line, QColor colour) {
        if (line.size() < 2)
            return;
        QPolygonF area = line;
        area << QPointF(line.back().x(), plot.bottom()) << QPointF(line.front().x(), plot.bottom());
        colour.setAlpha(40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPolygon(area);
    };

    if (count == 0) {
        painter.setPen(quietColour);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("暂无数据"));
    } else {
        const QPolygonF in = curve([](const HistoryPoint& p) { return p.average.in; });
        const QPolygonF out = curve([](const HistoryPoint& p) { return p.average.out; });
        // The order sets what lies on top: fills first, upload before download, then the peak
        // lines, then the averages. The red download average is drawn last of all.
        fill(out, kOutColour);
        fill(in, kInColour);
        if (!minutes) {
            // A minute's peak rides above its average as a lighter line.
            QColor inPeak = kInColour;
            QColor outPeak = kOutColour;
            inPeak.setAlpha(110);
            outPeak.setAlpha(110);
            stroke(curve([](const HistoryPoint& p) { return p.peak.out; }), outPeak,
                   kPeakCurveWidthPx);
            stroke(curve([](const HistoryPoint& p) { return p.peak.in; }), inPeak,
                   kPeakCurveWidthPx);
        }
        stroke(out, kOutColour, kCurveWidthPx);
        stroke(in, kInColour, kCurveWidthPx);
    }

    // The frame, drawn last so that curves at 0 do not cover the baseline.
    painter.setBrush(Qt::NoBrush);
    // Each edge is snapped on its own, so the frame's sides land on whole device pixels even when
    // the plot's edges are fractional.
    const CrispLine topEdge = crispLine(plot.top(), dpr);
    const CrispLine bottomEdge = crispLine(plot.bottom(), dpr);
    const CrispLine leftEdge = crispLine(plot.left(), dpr);
    const CrispLine rightEdge = crispLine(plot.right(), dpr);
    painter.setPen(QPen(kFrameColour, topEdge.width, Qt::SolidLine, Qt::SquareCap));
    painter.drawRect(QRectF(QPointF(leftEdge.centre, topEdge.centre),
                            QPointF(rightEdge.centre, bottomEdge.centre)));

    // The readout of the point under the mouse.
    const int index = pointInSlot(m_hoverSlot);
    if (index < 0)
        return;
    const HistoryPoint point = m_history->point(m_span, static_cast<std::size_t>(index));
    const CrispLine cursor = crispLine(slotX(plot, m_hoverSlot), dpr);
    painter.setPen(QPen(kFrameColour, cursor.width, Qt::DashLine));
    painter.drawLine(QPointF(cursor.centre, plot.top()), QPointF(cursor.centre, plot.bottom()));
    // A one-pixel rim in the Base colour sets each dot apart from the curve beneath it.
    painter.setPen(QPen(palette().color(QPalette::Base), 1));
    for (const auto& [octets, colour] :
         {std::pair{point.average.out, kOutColour}, std::pair{point.average.in, kInColour}}) {
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(cursor.centre, yOf(octets)), kDotRadiusPx, kDotRadiusPx);
    }

    const QStringList lines = readout().split(u'\n');
    qreal boxWidth = 0;
    for (const QString& line : lines)
        boxWidth = std::max(boxWidth, metrics.horizontalAdvance(line));
    const QSizeF boxSize(std::ceil(boxWidth + 2 * kReadoutPaddingPx),
                         lineHeight * lines.size() + 2 * kReadoutPaddingPx);
    // Beside the cursor, on whichever side has room, near the top of the plot.
    qreal boxLeft = cursor.centre + 2 * kReadoutPaddingPx;
    // The box starts two paddings right of the cursor. If that would cross the plot's right edge,
    // it flips to end two paddings left of the cursor, and the max keeps it from starting left of
    // the plot.
    if (boxLeft + boxSize.width() > plot.right())
        boxLeft = cursor.centre - 2 * kReadoutPaddingPx - boxSize.width();
    boxLeft = std::max(boxLeft, plot.left());
    const QRectF box(QPointF(std::round(boxLeft), plot.top() + kReadoutPaddingPx), boxSize);
    QColor boxColour = palette().color(QPalette::Base);
    boxColour.setAlpha(235);
    // The border is as wide as a crisp line at the box's top. The rect shrinks by half that width
    // on each side, so the stroke lies inside the box.
    const CrispLine boxEdge = crispLine(box.top(), dpr);
    painter.setPen(QPen(kFrameColour, boxEdge.width));
    painter.setBrush(boxColour);
    painter.drawRoundedRect(box.adjusted(0.5 * boxEdge.width, 0.5 * boxEdge.width,
                                         -0.5 * boxEdge.width, -0.5 * boxEdge.width),
                            3, 3);
    // The readout's lines are the time, then download, then upload, each coloured like its curve.
    // The min keeps any further line in the last colour.
    const QColor lineColours[] = {textColour, kInColour, kOutColour};
    for (int i = 0; i < lines.size(); ++i) {
        painter.setPen(lineColours[std::min(i, 2)]);
        const QRectF lineBox(box.left() + kReadoutPaddingPx,
                             box.top() + kReadoutPaddingPx + lineHeight * i, boxWidth, lineHeight);
        painter.drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}
