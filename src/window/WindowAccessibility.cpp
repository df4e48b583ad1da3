/*
 * Installs one accessibility factory that gives three kinds of widget roles of their own. The
 * class TMainForm becomes a window, and the QFrames named pnlMain and pnlBottom become panes. The
 * QLabel named StatusText becomes static text with a fixed name, the label's text as its value,
 * and its tooltip appended to the description. Every other object gets null from the factory.
 */
#include "window/WindowAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QWidget>

namespace {

// The state line: a screen reader announces "状态" and then what it says.
class StateLineAccessible : public QAccessibleWidget {
public:
    explicit StateLineAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("状态");
        case QAccessible::Value:
            return label->text();
        case QAccessible::Description:
            // What screen readers read after the name: the state, and while reads fail, how
            // often and since when.
            return label->toolTip().isEmpty() ? label->text()
                                              : label->text() + QStringLiteral("; ") +
                                                    label->toolTip();
        default:
            // Other texts fall back to the widget defaults.
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* windowAccessibleFactory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QString name = widget->objectName();
    // Roles depend on the class name Qt passes as well as on the object name, so a renamed panel
    // or label gets null here.
    if (className == QLatin1String("TMainForm"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("QFrame") &&
        (name == QLatin1String("pnlMain") || name == QLatin1String("pnlBottom")))
        return new QAccessibleWidget(widget, QAccessible::Pane);
    if (className == QLatin1String("QLabel") && name == QLatin1String("StatusText"))
        return new StateLineAccessible(static_cast<QLabel*>(widget));
    return nullptr;
}

} // namespace

void InstallWindowAccessibility() {
    // The function-local static runs the lambda once, so repeated calls do not install the factory
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(windowAccessibleFactory);
        return true;
    }();
    (void)installed;
}
