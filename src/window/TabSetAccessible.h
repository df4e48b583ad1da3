#pragma once

#include <unordered_map>

#include <QAccessible>
#include <QAccessibleWidget>

class TabSet;

// What assistive technology sees of a TabSet: a page tab list whose children are its tabs, in
// order, followed by its two scroll buttons. Each tab is a page tab named by its caption and
// described by its tooltip, selected while it is current, with a Press action that asks for it
// as a click does.
//
// A tab's interface stands for a position in the strip, like the tabs of a QTabBar, and is
// made the first time something asks for that position: a strip of thousands of tabs costs
// nothing more until a screen reader walks it. An interface past the last tab reports itself
// invalid and comes back to life when the strip grows again.
class TabSetAccessible : public QAccessibleWidget {
public:
    explicit TabSetAccessible(TabSet* tabs);

    // The factory for QAccessible::installFactory: this interface for a TabSet, null for
    // anything else.
    static QAccessibleInterface* create(const QString& className, QObject* object);

    // Tells a screen reader that the tabs from first to last, both included, show other texts
    // now: an item was given new ones, or one before them went away. Only positions something
    // has asked for are told.
    static void tabsRenamed(TabSet* tabs, int first, int last);

    // Whether anything hears the strips' events: assistive technology or a replaced sink.
    // While nothing does, a strip builds no event and makes no interface.
    static bool listening();
    // Passes a strip's event on, to QAccessible::updateAccessibility unless replaced.
    static void notify(QAccessibleEvent* event);
    // Replaces where the strips' events go, for tests: Qt passes events on only while
    // assistive technology listens, which a platform without one never has. Null restores it.
    using EventSink = void (*)(QAccessibleEvent* event);
    static void setEventSink(EventSink sink);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    // The current tab while the strip has the keyboard focus, else null.
    QAccessibleInterface* focusChild() const override;

protected:
    ~TabSetAccessible() override;

private:
    TabSet* tabs() const;
    // The scroll button after the tabs, 0 for left and 1 for right, or null.
    QAccessibleInterface* scrollButton(int which) const;

    // Position -> id of the interface made for it. Only positions something asked for.
    mutable std::unordered_map<int, QAccessible::Id> m_tabIds;
};
