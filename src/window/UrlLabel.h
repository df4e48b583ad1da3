#pragma once

#include <QLabel>

// A link that opens its target (or its caption when the target is blank) with the
// desktop's default handler, and turns to the visited colour once that succeeded.
class UrlLabel : public QLabel {
    Q_OBJECT

public:
    explicit UrlLabel(const QString& objectName, QWidget* parent = nullptr);

    QString target() const { return m_target; }
    void setTarget(const QString& target) { m_target = target; }
    bool visited() const { return m_visited; }

    // Opens the link as a click does; returns whether the handler accepted it.
    bool open();

    // Opens a URL; tests replace it to observe the request without a desktop.
    using Opener = bool (*)(const QUrl&);
    static void setOpener(Opener opener);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setLinkColour(const QColor& colour);

    QString m_target;
    bool m_visited = false;
};
