#include "window/LabeledEdit.h"

#include <QLabel>

namespace {
constexpr int kLabelGapPx = 3;
const QColor kCream(255, 251, 240);
} // namespace

LabeledEdit::LabeledEdit(const QString& objectName, const QRect& geometry, QWidget* parent)
    : QLineEdit(parent), m_label(new QLabel(parent)) {
    setObjectName(objectName);
    m_label->setObjectName(objectName + QStringLiteral("Label"));
    setReadOnly(true);
    setGeometry(geometry);
    // A flat one-pixel border leaves the narrow fields room for their whole text.
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(160, 160, 160);"
                                 " padding: 0px 1px; background: rgb(%1, %2, %3); }")
                      .arg(kCream.red())
                      .arg(kCream.green())
                      .arg(kCream.blue()));
    // Texts set through QLineEdit itself start from their first character too.
    connect(this, &QLineEdit::textChanged, this, [this] { setCursorPosition(0); });
    // The caption is drawn in the parent's font and colour, never in the field's.
    m_label->setFont(parent->font());
    m_label->setBuddy(this);
    placeLabel();
}

void LabeledEdit::setText(const QString& text) {
    // A field is set after every poll, mostly to what it shows already: leaving it alone
    // spares a repaint, and keeps the view at the text's start.
    if (text == this->text())
        return;
    QLineEdit::setText(text);
    setCursorPosition(0);
}

void LabeledEdit::setLabelText(const QString& text) {
    m_label->setText(text);
    placeLabel();
}

void LabeledEdit::placeLabel() {
    m_label->adjustSize();
    m_label->move(x(), y() - kLabelGapPx - m_label->height());
}
