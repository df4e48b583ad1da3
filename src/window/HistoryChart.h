#pragma once

#include <cstdint>
#include <vector>

#include <QRectF>
#include <QString>
#include <QWidget>

#include "traffic/TrafficHistory.h"
#include "traffic/TrafficUnit.h"

// The vertical scale of a chart: round steps in one unit of 1024 (B, KB, MB, GB, TB) from 0 up
// to a top at or above the peak.
struct HistoryAxis {
    double topOctets = 0;        // the amount at the top of the plot
    std::vector<QString> labels; // from 0 upwards, evenly spaced: "0", "10 KB", "20 KB"...
};

// The scale for amounts up to peakOctets per second. The top is at least 1 KB, so a quiet
// adapter's few octets stay small; 2 to 5 steps of 1, 2 or 5 times a power of ten, in the
// largest unit that keeps the top at or below 1,024 of it. Numbers use format's separators.
HistoryAxis HistoryAxisFor(std::uint64_t peakOctets, const quenmara::TNumberFormat& format);

// A line chart of one adapter's received (red) and sent (blue) amounts per second over the
// last minute or the last hour, newest on the right, with a readout of the point under the
// mouse. The history is not owned and must outlive its use here, or be replaced first.
class HistoryChart : public QWidget {
    Q_OBJECT

public:
    explicit HistoryChart(QWidget* parent = nullptr);

    // What to draw; null draws the empty text instead.
    void setHistory(const quenmara::TrafficHistory* history);
    void setSpan(quenmara::HistorySpan span);
    quenmara::HistorySpan span() const { return m_span; }
    void setNumberFormat(const quenmara::TNumberFormat& format);
    void setEmptyText(const QString& text);

    // The scale the chart draws now, and where it draws the curves (in widget coordinates).
    HistoryAxis axis() const;
    QRectF plotRect() const;
    // What the readout says about the point under the mouse; empty when there is none.
    QString readout() const;

    // Repaints with the history's current contents.
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF plotRectFor(const HistoryAxis& axis) const;
    // The slot (0 oldest to 59 newest) nearest to x in the plot, or -1 outside it.
    int slotAt(qreal x) const;
    qreal slotX(const QRectF& plot, int slot) const;
    // The point drawn in slot, or -1 when the slot is still empty.
    int pointInSlot(int slot) const;
    void hover(int slot);
    void updateDescription();
    QString bytesText(std::uint64_t octets) const;

    const quenmara::TrafficHistory* m_history = nullptr;
    quenmara::HistorySpan m_span = quenmara::HistorySpan::LastMinute;
    quenmara::TNumberFormat m_format;
    QString m_emptyText;
    int m_hoverSlot = -1;
};
