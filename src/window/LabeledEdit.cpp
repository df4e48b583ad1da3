#include "LabeledEdit.h"

#include <QLabel>

namespace {
constexpr int kLabelGapPx = 3;
const QColor kCream(255, 251, 240);
} // namespace

LabeledEdit::LabeledEdit(const QString& objectName, const QRect& geometry, QWidget* parent)
    : QLineEdit(parent), m_label(new QLabel(parent))
{
    setObjectName(objectName);
    m_label->setObjectName(objectName + QStringLiteral("Label"));
    setReadOnly(true);
    setFrame(true);
    setGeometry(geometry);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, kCream);
    setPalette(pal);
    // The caption is drawn in the parent's font and colour, never in the field's.
    m_label->setFont(parent->font());
    m_label->setBuddy(this);
    placeLabel();
}

void LabeledEdit::setLabelText(const QString& text)
{
    m_label->setText(text);
    placeLabel();
}

void LabeledEdit::placeLabel()
{
    m_label->adjustSize();
    m_label->move(x(), y() - kLabelGapPx - m_label->height());
}
