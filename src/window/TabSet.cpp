#include "window/TabSet.h"

#include <algorithm>

#include <QAccessible>
#include <QColor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QToolTip>

#include "window/TabSetAccessible.h"

namespace {

constexpr int kStripHeightPx = 21;
constexpr int kTabHeightPx = 20;
constexpr int kStartMarginPx = 5;
constexpr int kEndMarginPx = 5;
constexpr int kCaptionPaddingPx = 6; // either side of a caption
constexpr int kScrollButtonPx = 16;  // width of each scroll button
const QColor kCurrentTabColor(0, 128, 0);
const QColor kCurrentTextColor(Qt::white);

} // namespace

TabSet::TabSet(QWidget* parent) : QWidget(parent) {
    // Once for the program: from the first strip on, every strip answers for its tabs.
    [[maybe_unused]] static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&TabSetAccessible::create);
        return true;
    }();
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto scrollButton = [this](Qt::ArrowType arrow, const QString& name, int tabs) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setArrowType(arrow);
        button->setAccessibleName(arrow == Qt::LeftArrow ? tr("Scroll left") : tr("Scroll right"));
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        connect(button, &QToolButton::clicked, this, [this, tabs] { scrollBy(tabs); });
        return button;
    };
    m_scrollLeft = scrollButton(Qt::LeftArrow, QStringLiteral("scrollLeft"), -1);
    m_scrollRight = scrollButton(Qt::RightArrow, QStringLiteral("scrollRight"), 1);
}

TabSet::~TabSet() = default;

void TabSet::setTabIndex(int index) {
    if (index == m_tabIndex || index < -1 || index >= itemCount())
        return;
    const int previous = m_tabIndex;
    const std::uint64_t removals = m_removals;
    bool allowChange = true;
    if (m_onChange)
        m_onChange(index, allowChange);
    // A handler that emptied the strip, removed items or chose a tab itself has settled the
    // current tab; storing index now would point into a list it no longer describes.
    if (!allowChange || m_removals != removals || m_tabIndex != previous)
        return;
    // Stored before anyone hears of it, so that whoever reacts sees the new tab.
    m_tabIndex = index;
    layoutTabs(m_tabIndex);
    announceCurrent(previous);
}

int TabSet::addItem(Item item) {
    m_items.push_back({std::move(item.caption), std::move(item.toolTip)});
    layoutTabs(-1);
    return itemCount() - 1;
}

void TabSet::addItems(std::vector<Item> items) {
    if (items.empty())
        return;
    m_items.reserve(m_items.size() + items.size());
    for (Item& item : items)
        m_items.push_back({std::move(item.caption), std::move(item.toolTip)});
    layoutTabs(-1);
}

void TabSet::setItem(int index, Item item) {
    if (index < 0 || index >= itemCount())
        return;
    Entry& entry = m_items[static_cast<std::size_t>(index)];
    const bool resized = entry.caption != item.caption;
    const bool renamed = resized || entry.toolTip != item.toolTip;
    entry.caption = std::move(item.caption);
    entry.toolTip = std::move(item.toolTip);
    if (resized)
        entry.width = -1;
    layoutTabs(-1);
    if (renamed)
        TabSetAccessible::tabsRenamed(this, index, index);
}

void TabSet::deleteItem(int index) {
    if (index < 0 || index >= itemCount())
        return;
    m_items.erase(m_items.begin() + index);
    ++m_removals;
    const int previous = m_tabIndex;
    if (m_tabIndex >= itemCount())
        m_tabIndex = itemCount() - 1;
    // The tabs shown stay where they were unless the one removed was left of them.
    if (index < m_firstVisible)
        --m_firstVisible;
    layoutTabs(m_tabIndex);
    TabSetAccessible::tabsRenamed(this, index, itemCount() - 1);
    // The current position names another item now, or none, unless the removed item came
    // after it.
    if (index <= previous)
        announceCurrent(-1);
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
    m_items.clear();
    ++m_removals;
    m_tabIndex = -1;
    m_firstVisible = 0;
    layoutTabs(-1);
}

QString TabSet::tabText(int index) const {
    return index >= 0 && index < itemCount() ? m_items[static_cast<std::size_t>(index)].caption
                                             : QString();
}

QString TabSet::tabToolTip(int index) const {
    return index >= 0 && index < itemCount() ? m_items[static_cast<std::size_t>(index)].toolTip
                                             : QString();
}

QRect TabSet::tabRect(int index) const {
    const int shown = index - m_firstVisible;
    if (shown < 0 || shown >= static_cast<int>(m_shown.size()))
        return {};
    return m_shown[static_cast<std::size_t>(shown)];
}

int TabSet::tabAt(const QPoint& position) const {
    // The current tab is drawn over the borders it shares with its neighbours.
    if (tabRect(m_tabIndex).contains(position))
        return m_tabIndex;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].contains(position))
            return m_firstVisible + static_cast<int>(i);
    }
    return -1;
}

int TabSet::firstVisibleTab() const {
    return m_firstVisible;
}

QSize TabSet::sizeHint() const {
    // The tabs' total width would mean measuring every caption; the strip takes the width
    // its page gives it and scrolls.
    return {kStartMarginPx + 8 * kTabHeightPx + 2 * kScrollButtonPx + kEndMarginPx, kStripHeightPx};
}

QSize TabSet::minimumSizeHint() const {
    return {kStartMarginPx + 2 * kScrollButtonPx + kEndMarginPx, kStripHeightPx};
}

bool TabSet::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int index = tabAt(help->pos());
        const QString tip = tabToolTip(index);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, tabRect(index));
        }
        return true;
    }
    return QWidget::event(event);
}

void TabSet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A first tab wider than the strip is cut off before the scroll buttons.
    const int tabsRight = !m_scrollLeft->isHidden() ? m_scrollLeft->x() : width() - kEndMarginPx;
    painter.setClipRect(QRect(0, 0, tabsRight, height()));

    const QColor border = palette().color(QPalette::Mid);
    auto drawTab = [&](int index, const QRect& rect) {
        const bool current = index == m_tabIndex;
        painter.fillRect(rect, current ? kCurrentTabColor : palette().color(QPalette::Button));
        painter.setPen(border);
        // Open at the top, where the tab joins the page above it.
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.bottomRight(), rect.topRight());
        painter.setPen(current ? kCurrentTextColor : palette().color(QPalette::ButtonText));
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                         m_items[static_cast<std::size_t>(index)].caption);
    };
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        const int index = m_firstVisible + static_cast<int>(i);
        if (index != m_tabIndex)
            drawTab(index, m_shown[i]);
    }
    // Last, so that its borders lie over those it shares with its neighbours.
    if (const QRect current = tabRect(m_tabIndex); !current.isEmpty()) {
        drawTab(m_tabIndex, current);
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = current.adjusted(3, 2, -3, -3);
            option.backgroundColor = kCurrentTabColor;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

void TabSet::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int index = tabAt(event->position().toPoint());
    if (index >= 0)
        setTabIndex(index);
}

void TabSet::keyPressEvent(QKeyEvent* event) {
    int index = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        index = m_tabIndex - 1;
        break;
    case Qt::Key_Right:
        index = m_tabIndex + 1;
        break;
    case Qt::Key_Home:
        index = 0;
        break;
    case Qt::Key_End:
        index = itemCount() - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The arrows stop at either end rather than wrapping, and never clear the selection.
    if (index >= 0 && index < itemCount())
        setTabIndex(index);
}

void TabSet::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keys move between the tabs, so the reader should land on the current one. Qt
    // announces the strip itself after this handler returns, hence the queued call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hasFocus() && m_tabIndex >= 0 && TabSetAccessible::listening()) {
                QAccessibleEvent focus(this, QAccessible::Focus);
                focus.setChild(m_tabIndex);
                TabSetAccessible::notify(&focus);
            }
        },
        Qt::QueuedConnection);
}

void TabSet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutTabs(m_tabIndex);
}

void TabSet::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        for (Entry& entry : m_items)
            entry.width = -1;
        layoutTabs(m_tabIndex);
    }
    QWidget::changeEvent(event);
}

int TabSet::tabWidth(int index) const {
    const Entry& entry = m_items[static_cast<std::size_t>(index)];
    // A caption never changes, so its width is measured once, when the tab is first placed.
    if (entry.width < 0)
        entry.width = fontMetrics().horizontalAdvance(entry.caption) + 2 * kCaptionPaddingPx + 2;
    return entry.width;
}

// Neighbouring tabs share a border line, so n tabs span their widths less n - 1 pixels.
bool TabSet::tabsFit(int first, int last, int width) const {
    int used = 1;
    for (int i = first; i <= last; ++i) {
        used += tabWidth(i) - 1;
        if (used > width)
            return false;
    }
    return true;
}

int TabSet::firstShowing(int last, int width) const {
    int first = last;
    int used = tabWidth(last);
    while (first > 0 && used + tabWidth(first - 1) - 1 <= width) {
        --first;
        used += tabWidth(first) - 1;
    }
    return first;
}

void TabSet::layoutTabs(int keepVisible) {
    m_shown.clear();
    const int count = itemCount();
    const int room = width() - kStartMarginPx - kEndMarginPx;
    // Walking from the first tab stops as soon as the strip is full, however many follow.
    const bool scrolling = count > 0 && !tabsFit(0, count - 1, room);
    const int tabsRoom = scrolling ? room - 2 * kScrollButtonPx : room;
    if (!scrolling) {
        m_firstVisible = 0;
    } else {
        m_firstVisible = std::clamp(m_firstVisible, 0, count - 1);
        if (keepVisible >= 0 && keepVisible < count) {
            if (keepVisible < m_firstVisible)
                m_firstVisible = keepVisible;
            else if (!tabsFit(m_firstVisible, keepVisible, tabsRoom))
                m_firstVisible = firstShowing(keepVisible, tabsRoom);
        }
        // Never leave room empty at the end while tabs are scrolled out at the start.
        m_firstVisible = std::min(m_firstVisible, firstShowing(count - 1, tabsRoom));
    }

    int x = kStartMarginPx;
    for (int i = m_firstVisible; i < count; ++i) {
        const int w = tabWidth(i);
        // The first tab is placed even when it is wider than the strip, cut off at its end.
        if (i > m_firstVisible && x + w > kStartMarginPx + tabsRoom)
            break;
        m_shown.emplace_back(x, 0, w, kTabHeightPx);
        x += w - 1;
    }

    const int buttonsLeft = width() - kEndMarginPx - 2 * kScrollButtonPx;
    m_scrollLeft->setGeometry(buttonsLeft, 0, kScrollButtonPx, kTabHeightPx);
    m_scrollRight->setGeometry(buttonsLeft + kScrollButtonPx, 0, kScrollButtonPx, kTabHeightPx);
    m_scrollLeft->setEnabled(m_firstVisible > 0);
    m_scrollRight->setEnabled(m_firstVisible + static_cast<int>(m_shown.size()) < count);
    m_scrollLeft->setVisible(scrolling);
    m_scrollRight->setVisible(scrolling);
    update();
}

void TabSet::scrollBy(int tabs) {
    if (itemCount() == 0)
        return;
    m_firstVisible = std::clamp(m_firstVisible + tabs, 0, itemCount() - 1);
    layoutTabs(-1);
}

void TabSet::announceCurrent(int previous) {
    // Delivering an event makes the interfaces of the strip and of the tab it names: not
    // worth it with nobody to hear.
    if (!TabSetAccessible::listening())
        return;
    if (previous >= 0 && previous < itemCount() && previous != m_tabIndex) {
        QAccessibleEvent unselected(this, QAccessible::SelectionRemove);
        unselected.setChild(previous);
        TabSetAccessible::notify(&unselected);
    }
    if (m_tabIndex < 0)
        return;
    // A reader speaks the focused object; with the focus elsewhere it notes the selection.
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(m_tabIndex);
        TabSetAccessible::notify(&focus);
    }
    QAccessibleEvent selected(this, QAccessible::Selection);
    selected.setChild(m_tabIndex);
    TabSetAccessible::notify(&selected);
}
