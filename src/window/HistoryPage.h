#pragma once

#include <QLocale>
#include <QString>
#include <QWidget>

#include "traffic/TrafficHistory.h"

namespace quenmara {
class TTraffic;
}

class QLabel;
class QPushButton;
class HistoryChart;

// The page of curves: the selected adapter's name and address, its current and peak amounts
// per second, and a chart of the last minute or the last hour, switched by two buttons.
class HistoryPage : public QWidget {
    Q_OBJECT

public:
    explicit HistoryPage(QWidget* parent = nullptr);

    // Shows traffic's history; null says that no adapter is selected. The record is not
    // owned: show another one, or null, before it is destroyed.
    void ShowTraffic(const quenmara::TTraffic* traffic);
    const quenmara::TTraffic* traffic() const { return m_traffic; }

    // The locale whose separators the amounts are written in.
    void setDisplayLocale(const QLocale& locale);

    // Takes in the record's newest figures. A hidden page only notes that it is behind and
    // catches up when it is shown, so polls cost nothing while another page is in front.
    void Refresh();

    void setSpan(quenmara::HistorySpan span);
    quenmara::HistorySpan span() const;

    HistoryChart* chart() const { return m_chart; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTexts();
    // Takes the shown record's description and address, re-laying the heading on a change.
    void takeIdentity();
    void updateHeading();

    const quenmara::TTraffic* m_traffic = nullptr;
    QLocale m_locale;
    QString m_description; // or the text saying that nothing is selected
    QString m_address;
    bool m_behind = false;

    QLabel* m_adapter = nullptr;
    QPushButton* m_minuteButton = nullptr;
    QPushButton* m_hourButton = nullptr;
    QLabel* m_inNow = nullptr;
    QLabel* m_inPeak = nullptr;
    QLabel* m_outNow = nullptr;
    QLabel* m_outPeak = nullptr;
    HistoryChart* m_chart = nullptr;
};
