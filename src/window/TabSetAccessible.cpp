/*
 * Exposes a TabSet to assistive technology. The strip's interface lists one child per tab, then
 * the two scroll buttons. child() makes each tab's interface on first request, registers it with
 * Qt and keeps its id by position in m_tabIds. A tab interface holds only a guarded strip pointer
 * and its position, and reads its caption, tooltip, rectangle and state from the strip on each
 * call. tabsRenamed sends change events through notify, and only for positions already made.
 */
#include "window/TabSetAccessible.h"

#include <vector>

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "window/TabSet.h"

namespace {

// One tab of a strip, by position. It holds no QObject of its own: a tab is only an entry in
// the strip's list.
class TabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabAccessible(TabSet* tabs, int index) : m_strip(tabs), m_index(index) {}

    const TabSet* strip() const { return m_strip.data(); }
    int index() const { return m_index; }

    // Valid while the strip lives and the position is below its count: with 3 tabs, position 3 is
    // invalid, and it turns valid again when a fourth tab is added.
    bool isValid() const override { return m_strip && m_index < m_strip->count(); }
    // No QObject stands behind a tab, so Qt cannot reach this interface from an object; it is
    // found through the strip's child() or its registered id.
    QObject* object() const override { return nullptr; }

    QWindow* window() const override {
        const QAccessibleInterface* strip = parent();
        return strip ? strip->window() : nullptr;
    }

    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_strip ? QAccessible::queryAccessibleInterface(m_strip.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name:
            return m_strip->tabText(m_index);
        case QAccessible::Description:
            return m_strip->tabToolTip(m_index);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Gives screen coordinates: the strip's local tab rectangle moved by mapToGlobal. An empty tab
    // rectangle gives an empty result rather than a sizeless point on screen.
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = m_strip->tabRect(m_index);
        if (local.isEmpty())
            return {};
        return {m_strip->mapToGlobal(local.topLeft()), local.size()};
    }

    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_index == m_strip->currentIndex();
        state.selectable = true;
        state.selected = current;
        state.focusable = m_strip->focusPolicy() != Qt::NoFocus;
        // Only the current tab reports focus, and only while the strip itself holds it.
        state.focused = current && m_strip->hasFocus();
        state.disabled = !m_strip->isEnabled();
        state.invisible = !m_strip->isVisible();
        // Scrolled out of the strip: there, but not on screen until the strip scrolls.
        state.offscreen = m_strip->tabRect(m_index).isEmpty();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        // Press is offered only while the tab exists and the strip is enabled, which are the same
        // checks doAction makes before acting.
        return isValid() && m_strip->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }

    // Asks for the tab as a click on it does, through the strip's change handler, which may
    // refuse.
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && isValid() && m_strip->isEnabled())
            m_strip->setTabIndex(m_index);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<TabSet> m_strip;
    int m_index;
};

TabSetAccessible::EventSink g_eventSink = nullptr;

} // namespace

TabSetAccessible::TabSetAccessible(TabSet* tabs)
    : QAccessibleWidget(tabs, QAccessible::PageTabList) {}

// Each id came from registerAccessibleInterface in child(), which handed the interface to Qt;
// deleting by id unregisters and destroys it along with the strip's interface.
TabSetAccessible::~TabSetAccessible() {
    for (const auto& [index, id] : m_tabIds)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* TabSetAccessible::create(const QString&, QObject* object) {
    if (auto* tabs = qobject_cast<TabSet*>(object))
        return new TabSetAccessible(tabs);
    return nullptr;
}

void TabSetAccessible::tabsRenamed(TabSet* tabs, int first, int last) {
    if (!listening())
        return;
    // The strip's interface may be of another class or may not exist; nothing is sent then.
    auto* strip = dynamic_cast<TabSetAccessible*>(QAccessible::queryAccessibleInterface(tabs));
    if (!strip)
        return;
    // Only the tabs a reader has asked for can be known to it. The list is taken first: a
    // reader answering an event may ask for more tabs, which would change the map under a
    // loop over it.
    std::vector<QAccessible::Id> moved;
    for (const auto& [index, id] : strip->m_tabIds) {
        if (index >= first && index <= last && index < tabs->count())
            moved.push_back(id);
    }
    for (const QAccessible::Id id : moved) {
        QAccessibleInterface* tab = QAccessible::accessibleInterface(id);
        if (!tab)
            continue;
        QAccessibleEvent name(tab, QAccessible::NameChanged);
        notify(&name);
        QAccessibleEvent description(tab, QAccessible::DescriptionChanged);
        notify(&description);
    }
}

bool TabSetAccessible::listening() {
    // A sink counts as a listener even where no assistive technology is active.
    return g_eventSink || QAccessible::isActive();
}

void TabSetAccessible::notify(QAccessibleEvent* event) {
    if (g_eventSink)
        g_eventSink(event);
    else
        QAccessible::updateAccessibility(event);
}

void TabSetAccessible::setEventSink(EventSink sink) {
    g_eventSink = sink;
}

TabSet* TabSetAccessible::tabs() const {
    return static_cast<TabSet*>(widget());
}

int TabSetAccessible::childCount() const {
    // Every tab plus both scroll buttons, shown or hidden.
    return tabs()->count() + 2;
}

QAccessibleInterface* TabSetAccessible::child(int index) const {
    const int count = tabs()->count();
    if (index < 0)
        return nullptr;
    // Past the tabs, index - count picks the button: with 5 tabs, 5 gives 0 (left), 6 gives 1
    // (right) and 7 gives 2, which is null.
    if (index >= count)
        return scrollButton(index - count);
    if (const auto found = m_tabIds.find(index); found != m_tabIds.end())
        return QAccessible::accessibleInterface(found->second);
    auto* tab = new TabAccessible(tabs(), index);
    // Registering hands the interface to Qt and gives the id kept here; m_tabIds is mutable
    // because this const lookup fills it.
    m_tabIds.emplace(index, QAccessible::registerAccessibleInterface(tab));
    return tab;
}

int TabSetAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    // A tab answers with its own position, but only for this strip and while it is still valid.
    if (const auto* tab = dynamic_cast<const TabAccessible*>(child))
        return tab->strip() == tabs() && tab->isValid() ? tab->index() : -1;
    const int count = tabs()->count();
    // Buttons are matched by object, giving count and count + 1, the inverse of child().
    if (child->object() == tabs()->m_scrollLeft)
        return count;
    if (child->object() == tabs()->m_scrollRight)
        return count + 1;
    return -1;
}

QAccessibleInterface* TabSetAccessible::childAt(int x, int y) const {
    const TabSet* strip = tabs();
    const QPoint at = strip->mapFromGlobal(QPoint(x, y));
    for (int which = 0; which < 2; ++which) {
        const QToolButton* button = which == 0 ? strip->m_scrollLeft : strip->m_scrollRight;
        // Hidden buttons are ignored, and visible ones are tested before the tabs, so a button
        // lying over a tab wins.
        if (button->isVisible() && button->geometry().contains(at))
            return scrollButton(which);
    }
    const int index = strip->tabAt(at);
    return index >= 0 ? child(index) : nullptr;
}

QAccessibleInterface* TabSetAccessible::focusChild() const {
    const TabSet* strip = tabs();
    if (!strip->hasFocus() || strip->currentIndex() < 0)
        return nullptr;
    return child(strip->currentIndex());
}

QAccessibleInterface* TabSetAccessible::scrollButton(int which) const {
    if (which == 0)
        return QAccessible::queryAccessibleInterface(tabs()->m_scrollLeft);
    if (which == 1)
        return QAccessible::queryAccessibleInterface(tabs()->m_scrollRight);
    return nullptr;
}
