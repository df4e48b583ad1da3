#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QRect>
#include <QString>
#include <QWidget>

class QToolButton;

// A strip of tabs hanging below a page, one caption and tooltip per item, with the selection
// rules the adapter list relies on:
// - Setting the current index to the value it already has does nothing; setting another
//   value first asks the change handler, then makes it current. A handler that removes items
//   or sets the current index itself has the last word: the strip keeps what it left, since
//   the index asked for may name another item by then, or none.
// - Deleting an item never asks the handler; a current index past the end becomes the last.
// - Selecting the previous tab needs two items at least and wraps from the first to the last.
// - Clearing makes the current index -1 without asking the handler.
// A user's click or arrow key goes through the handler like a change made by the program.
//
// The strip shows the tabs from a first visible one on, as many as fit, and scrolls by whole
// tabs with two buttons at its right end. It measures only the tabs it shows, so appending an
// item costs the same with ten items as with thousands.
//
// Screen readers see each tab as a page tab of the strip (TabSetAccessible), and hear the
// current tab change.
class TabSet : public QWidget {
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
    // Asks the handler, makes index current and scrolls it into view. Ignores an index out
    // of range.
    void setTabIndex(int index);

    struct Item {
        QString caption;
        QString toolTip;
    };

    // Appends an item. Returns its index.
    int addItem(Item item);
    // Appends many items with one repaint of the strip.
    void addItems(std::vector<Item> items);
    // Gives item index a new caption and tooltip. Ignores an index out of range.
    void setItem(int index, Item item);
    // Removes item index.
    void deleteItem(int index);
    void selectPrevious();
    // Removes every item.
    void clearItems();

    int itemCount() const { return static_cast<int>(m_items.size()); }

    // Accessors named as QTabBar names them. Texts are empty for an index out of range.
    int count() const { return itemCount(); }
    int currentIndex() const { return m_tabIndex; }
    QString tabText(int index) const;
    QString tabToolTip(int index) const;
    // Where tab index is drawn, or an empty rectangle while it is scrolled out of view.
    QRect tabRect(int index) const;
    // The shown tab at position, or -1.
    int tabAt(const QPoint& position) const;
    // The leftmost tab shown: the strip's scroll position.
    int firstVisibleTab() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Entry {
        QString caption;
        QString toolTip;
        mutable int width = -1; // measured when first placed; -1: not yet
    };

    int tabWidth(int index) const;
    // Whether the tabs from first to last, both included, fit in width pixels.
    bool tabsFit(int first, int last, int width) const;
    // The lowest first tab that still shows last in width pixels.
    int firstShowing(int last, int width) const;
    // Places the shown tabs and the scroll buttons; keepVisible (-1: none) is scrolled into
    // view. Measures only the tabs it places, so it costs the same for any number of items.
    void layoutTabs(int keepVisible);
    void scrollBy(int tabs);
    // Tells assistive technology that the current tab is now another, previous (-1: none or
    // gone) no longer.
    void announceCurrent(int previous);

    friend class TabSetAccessible; // reaches the scroll buttons

    ChangeHandler m_onChange;
    std::vector<Entry> m_items;
    int m_tabIndex = -1;
    // Counts the deletions and clearings, so that a change can tell whether its handler
    // removed items under it.
    std::uint64_t m_removals = 0;
    int m_firstVisible = 0;
    std::vector<QRect> m_shown; // tabs m_firstVisible, m_firstVisible + 1, ...
    QToolButton* m_scrollLeft = nullptr;
    QToolButton* m_scrollRight = nullptr;
};
