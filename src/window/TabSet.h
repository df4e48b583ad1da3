#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QTabBar>

#include "TrafficUnit.h"

// A tab strip whose items may own a record, with the selection rules the adapter list
// relies on:
// - Setting the current index to the value it already has does nothing; setting another
//   value first asks the change handler, then makes it current.
// - Deleting an item never asks the handler; a current index past the end becomes the last.
// - Selecting the previous tab needs two items at least and wraps from the first to the last.
// - Clearing makes the current index -1 without asking the handler.
// A user's click goes through the handler like a change made by the program.
class TabSet : public QTabBar {
    Q_OBJECT

public:
    // Called before the current tab changes to newTab (-1: none); clearing allowChange
    // refuses the change.
    using ChangeHandler = std::function<void(int newTab, bool& allowChange)>;

    explicit TabSet(QWidget* parent = nullptr);
    ~TabSet() override;

    void setChangeHandler(ChangeHandler handler) { m_onChange = std::move(handler); }

    // The current tab as the rules above see it: -1 when none is current.
    int tabIndex() const { return m_tabIndex; }
    void setTabIndex(int index);

    struct Item {
        QString caption;
        QString toolTip;
        std::unique_ptr<quenmara::TTraffic> record; // may be null
    };

    // Appends an item. Returns its index.
    int addItem(Item item);
    // Appends many items with one relayout of the strip.
    void addItems(std::vector<Item> items);
    // The record item index owns, or null.
    quenmara::TTraffic* record(int index) const;
    // Removes item index and releases its record.
    void deleteItem(int index);
    void selectPrevious();
    // Removes every item, releasing their records.
    void clearItems();

    int itemCount() const { return static_cast<int>(m_records.size()); }

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void changeEvent(QEvent* event) override;

private:
    void showCurrent();

    ChangeHandler m_onChange;
    std::vector<std::unique_ptr<quenmara::TTraffic>> m_records; // one per tab
    // QTabBar lays every tab out again on each insertion and asks the style for each tab's
    // size every time, which under a style sheet dominates adding many tabs. A tab's caption
    // never changes, so its size is asked once and kept here, one per tab (empty: not yet).
    mutable std::vector<QSize> m_sizeHints;
    int m_tabIndex = -1;
    bool m_syncing = false; // set while the program moves QTabBar's own selection
};
