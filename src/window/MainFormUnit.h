#pragma once

#include <cstdint>

#include <QDateTime>
#include <QLocale>
#include <QWidget>

#include "net/InterfaceSource.h"
#include "traffic/AdapterList.h"
#include "traffic/TrafficUnit.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QThread;
class QTimer;
class HistoryPage;
class LabeledEdit;
struct TablesRead;
class TabSet;
class UrlLabel;

// The monitor's one window: a traffic page showing one adapter at a time, with a tab per
// adapter, an About page, and a strip of commands below. Once a second it reads the table from
// its interface source and hands it to the adapter list, then shows the selected record.
// Neither the source nor the list is owned; both must outlive the window. The controls are
// found by their object names (ledOctInSec, BTNFreeze, TrafficTabs, ...).
class TMainForm : public QWidget, private quenmara::AdapterListener {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 1000;

    TMainForm(quenmara::InterfaceSource& source, quenmara::AdapterList& adapters,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // One poll: stops the timer, reads the tables, hands them to the list and refreshes,
    // starts the timer again. Also what the timer calls. Reads the tables in place unless
    // ReadInBackground was called, and then finishes once they have been read.
    void TimerTimer();

    // From now on reads the tables on a thread of its own, so that a slow read never stalls
    // the window. The source is then used from that thread only.
    void ReadInBackground();

    // The record shown, or null. Points into the adapter list, never owns.
    quenmara::TTraffic* SelectedTraffic() const { return m_adapters.Selected(); }

    // The locale whose separators, date and time the figures are written in.
    void setDisplayLocale(const QLocale& locale);

private:
    void CreateControls();
    void CreateTrafficPage();
    void CreateAboutPage();
    void CreateCommandStrip();
    void FormCreate();
    void ApplyCaptions();
    void FormDestroy();

    void FinishPoll(TablesRead read);
    void PollInterfaces(const TablesRead& read);
    void TrafficFrozen(quenmara::TTraffic& traffic);
    void TrafficUnFrozen(quenmara::TTraffic& traffic);
    void TrafficTabsChange(int NewTab, bool& AllowChange);
    void BTNFreezeClick();
    void BTNUnFreezeClick();
    void ClearCountersButtonClick();
    void RemoveInactiveButtonClick();
    // Removes every disconnected adapter at once, keeping the connected ones and their figures.
    void RemoveAllDisconnectedClick();
    void TrafficTabsContextMenu(const QPoint& position);
    void cbOnTopClick();
    void BTNExitClick();
    void pcChange();

    // Shows the selected record; with none selected, the list is emptied and the display
    // cleared.
    void RefreshDisplay();
    // Empties the tab strip, the state line and the fields directly on the page; the time,
    // received and sent fields keep what they showed.
    void ClearDisplay();
    void ledAdapterDescriptionChange();
    // The state line: the record's state in words, and a warning while reads fail.
    void ShowStatus(const quenmara::TTraffic* traffic);

    // AdapterListener: the tab strip follows the list.
    void AdaptersAppended(std::size_t first, std::size_t count) override;
    void AdapterRemoved(std::size_t position) override;
    void AdaptersCleared() override;
    void AdapterIdentityChanged(std::size_t position) override;
    void SelectionChanged(int position) override;

    void SetLabelCaptionKeepingRight(QLabel* label, const QString& caption);
    // The started-at text of when, in m_locale.
    QString StartedAtText(quenmara::TDateTime when);

    quenmara::InterfaceSource& m_source;
    quenmara::AdapterList& m_adapters;
    QLocale m_locale;
    bool m_followingSelection = false; // the strip is being moved to the list's selection
    bool m_destroying = false;
    QThread* m_readThread = nullptr;   // reads the tables, when reading in the background
    QObject* m_readContext = nullptr;  // lives in m_readThread
    // Reads of the interface table that failed since the last one that succeeded.
    std::uint32_t m_failedReads = 0;
    QDateTime m_lastGoodRead;
    // The last started-at text and what it was made from: the locale's time pattern is read
    // afresh for each text, which is most of an idle refresh, yet the time rarely changes.
    quenmara::TDateTime m_startedAt;
    QLocale m_startedAtLocale;
    QString m_startedAtText;

    QFrame* pnlMain = nullptr;
    QTabWidget* pc = nullptr;
    QWidget* tsTraffic = nullptr;
    TabSet* TrafficTabs = nullptr;
    QGroupBox* GroupBox = nullptr;
    LabeledEdit* ledAdapterDescription = nullptr;
    LabeledEdit* ledMACAddress = nullptr;
    QGroupBox* gbIN = nullptr;
    LabeledEdit* ledOctInSec = nullptr;
    LabeledEdit* ledAvgINSec = nullptr;
    LabeledEdit* ledPeakINSec = nullptr;
    LabeledEdit* ledTotalIN = nullptr;
    QGroupBox* gbOUT = nullptr;
    LabeledEdit* ledOctOUTSec = nullptr;
    LabeledEdit* ledAvgOUTSec = nullptr;
    LabeledEdit* ledPeakOUTSec = nullptr;
    LabeledEdit* ledTotalOUT = nullptr;
    QGroupBox* gbTime = nullptr;
    LabeledEdit* ledStartedAt = nullptr;
    LabeledEdit* ledActiveFor = nullptr;
    QLabel* StatusText = nullptr;
    LabeledEdit* ledSpeed = nullptr;
    HistoryPage* tsHistory = nullptr;
    QWidget* tsAbout = nullptr;
    QLabel* Label5 = nullptr;
    UrlLabel* RzURLLabel4 = nullptr;
    QLabel* Label6 = nullptr;
    UrlLabel* RzURLLabel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* pnlBottom = nullptr;
    QPushButton* ClearCountersButton = nullptr;
    QPushButton* RemoveInactiveButton = nullptr;
    QCheckBox* cbOnTop = nullptr;
    QPushButton* BTNFreeze = nullptr;
    QPushButton* BTNExit = nullptr;
    QPushButton* BTNUnFreeze = nullptr;
    QTimer* Timer = nullptr;
    QAction* RemoveAllDisconnectedAction = nullptr;
};
