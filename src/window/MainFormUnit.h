#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include <QLocale>
#include <QWidget>

#include "net/InterfaceSource.h"
#include "traffic/TrafficUnit.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class LabeledEdit;
class TabSet;
class UrlLabel;

// The monitor's one window: a traffic page showing one adapter at a time, with a tab per
// adapter, an About page, and a strip of commands below. It polls its interface source once
// a second; the source is not owned and must outlive the window.
class TMainForm : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 1000;

    explicit TMainForm(quenmara::InterfaceSource& source, QWidget* parent = nullptr);
    ~TMainForm() override;

    // One poll: stops the timer, reads the table and refreshes, starts the timer again.
    void TimerTimer();
    void PollInterfaces();
    // The record of interface ifIndex, marked seen, or null.
    quenmara::TTraffic* FindTraffic(std::uint32_t ifIndex);
    void TrafficFrozen(quenmara::TTraffic& traffic);
    void TrafficUnFrozen(quenmara::TTraffic& traffic);
    void TrafficTabsChange(int NewTab, bool& AllowChange);

    void BTNFreezeClick();
    void BTNUnFreezeClick();
    void ClearCountersButtonClick();
    void RemoveInactiveButtonClick();
    void cbOnTopClick();
    void BTNExitClick();
    void pcChange();

    void RefreshDisplay();
    void ClearDisplay();
    void ledAdapterDescriptionChange();

    // The record shown, or null. Points into the adapter list, never owns.
    quenmara::TTraffic* SelectedTraffic = nullptr;

    // The locale whose separators, date and time the figures are written in.
    void setDisplayLocale(const QLocale& locale) { m_locale = locale; }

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

private:
    void CreateControls();
    void CreateTrafficPage();
    void CreateAboutPage();
    void CreateCommandStrip();
    void FormCreate();
    void ApplyCaptions();
    void FormDestroy();
    // Queues a record created by this poll for its tab; the tabs are appended together.
    void AdapterAdded(std::unique_ptr<quenmara::TTraffic> traffic);
    void AppendNewAdapters();
    void SetLabelCaptionKeepingRight(QLabel* label, const QString& caption);
    // The started-at text of when, in m_locale.
    QString StartedAtText(quenmara::TDateTime when);

    quenmara::InterfaceSource& m_source;
    QLocale m_locale;
    // Lookup of the list's records by interface index; the tab strip keeps their order.
    std::unordered_map<std::uint32_t, quenmara::TTraffic*> m_byIndex;
    bool m_pollFailed = false; // the last poll threw; polling resumes once that was shown
    std::vector<std::unique_ptr<quenmara::TTraffic>> m_newAdapters; // created by this poll
    // The last started-at text and what it was made from: the locale's time pattern is read
    // afresh for each text, which is most of an idle refresh, yet the time rarely changes.
    quenmara::TDateTime m_startedAt;
    QLocale m_startedAtLocale;
    QString m_startedAtText;
};
