/*
 * Makes a QLabel act as a link. A left-button release inside the label calls open(), which sends
 * the target, or the trimmed caption when the target is blank, through a replaceable opener. On
 * success open() marks the label visited. The colour lives in the palette's window-text role, so
 * the visited state shows by repainting.
 */
#include "window/UrlLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace {
const QColor kUnvisited(60, 60, 120);
const QColor kVisited(130, 95, 70);

bool openWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

UrlLabel::Opener g_opener = &openWithDesktop;
} // namespace

UrlLabel::UrlLabel(const QString& objectName, QWidget* parent) : QLabel(parent) {
    setObjectName(objectName);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setLinkColour(kUnvisited);
}

void UrlLabel::setOpener(Opener opener) {
    // Null restores the desktop opener, so g_opener is never null when open() calls it.
    g_opener = opener ? opener : &openWithDesktop;
}

bool UrlLabel::open() {
    const QString link = m_target.trimmed().isEmpty() ? text().trimmed() : m_target;
    if (link.isEmpty())
        return false;
    if (!g_opener(QUrl::fromUserInput(link)))
        return false;
    m_visited = true;
    setLinkColour(kVisited);
    return true;
}

void UrlLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
    QLabel::mouseReleaseEvent(event);
}

void UrlLabel::setLinkColour(const QColor& colour) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
}
