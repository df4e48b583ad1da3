#include "TabSet.h"

#include <algorithm>

#include <QEvent>

using quenmara::TTraffic;

TabSet::TabSet(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setUsesScrollButtons(true);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    // A click moves QTabBar's selection first; route it through the same rules as a
    // change made by the program, and put the old tab back if the handler refuses.
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (m_syncing || index == m_tabIndex)
            return;
        const int before = m_tabIndex;
        setTabIndex(index);
        if (m_tabIndex == before)
            showCurrent();
    });
}

TabSet::~TabSet() = default;

void TabSet::setTabIndex(int index) {
    if (index == m_tabIndex || index < -1 || index >= itemCount())
        return;
    bool allowChange = true;
    if (m_onChange)
        m_onChange(index, allowChange);
    if (!allowChange)
        return;
    m_tabIndex = index;
    showCurrent();
}

int TabSet::addItem(Item item) {
    m_records.push_back(std::move(item.record));
    m_sizeHints.emplace_back();
    m_syncing = true;
    const int index = addTab(item.caption);
    setTabToolTip(index, item.toolTip);
    m_syncing = false;
    showCurrent();
    return index;
}

void TabSet::addItems(std::vector<Item> items) {
    if (items.empty())
        return;
    // Hiding the strip while it grows keeps QTabBar from laying out every tab once per
    // insertion, which is quadratic with hundreds of new adapters.
    const bool wasVisible = isVisible();
    setUpdatesEnabled(false);
    if (wasVisible)
        hide();
    m_syncing = true;
    for (auto& item : items) {
        m_records.push_back(std::move(item.record));
        m_sizeHints.emplace_back();
        setTabToolTip(addTab(item.caption), item.toolTip);
    }
    m_syncing = false;
    if (wasVisible)
        show();
    setUpdatesEnabled(true);
    showCurrent();
}

TTraffic* TabSet::record(int index) const {
    if (index < 0 || index >= itemCount())
        return nullptr;
    return m_records[static_cast<std::size_t>(index)].get();
}

void TabSet::deleteItem(int index) {
    if (index < 0 || index >= itemCount())
        return;
    // The strip lays out the remaining tabs while removing this one, so its size goes first.
    m_sizeHints.erase(m_sizeHints.begin() + index);
    m_syncing = true;
    removeTab(index);
    m_syncing = false;
    m_records.erase(m_records.begin() + index);
    if (m_tabIndex >= itemCount())
        m_tabIndex = itemCount() - 1;
    showCurrent();
}

void TabSet::selectPrevious() {
    if (itemCount() < 2)
        return;
    int index = m_tabIndex - 1;
    if (index < 0)
        index = itemCount() - 1;
    setTabIndex(index);
}

void TabSet::clearItems() {
    // As in addItems: a shown strip lays out what remains after every single removal.
    const bool wasVisible = isVisible();
    if (wasVisible && count() > 1)
        hide();
    m_syncing = true;
    while (count() > 0) {
        m_sizeHints.pop_back();
        removeTab(count() - 1);
    }
    m_syncing = false;
    if (wasVisible)
        show();
    m_records.clear();
    m_tabIndex = -1;
}

QSize TabSet::tabSizeHint(int index) const {
    if (index < 0 || index >= static_cast<int>(m_sizeHints.size()))
        return QTabBar::tabSizeHint(index);
    QSize& hint = m_sizeHints[static_cast<std::size_t>(index)];
    if (!hint.isValid())
        hint = QTabBar::tabSizeHint(index);
    return hint;
}

QSize TabSet::minimumTabSizeHint(int index) const {
    // Without eliding a tab cannot be narrower than its caption.
    return elideMode() == Qt::ElideNone ? tabSizeHint(index) : QTabBar::minimumTabSizeHint(index);
}

void TabSet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        std::fill(m_sizeHints.begin(), m_sizeHints.end(), QSize());
    QTabBar::changeEvent(event);
}

void TabSet::showCurrent() {
    // QTabBar always selects some tab while it has any; mirror ours when there is one.
    if (m_tabIndex < 0 || m_tabIndex == currentIndex())
        return;
    m_syncing = true;
    setCurrentIndex(m_tabIndex);
    m_syncing = false;
}
