#pragma once

#include <QLineEdit>

class QLabel;

// A read-only field with its caption 3 pixels above it. The caption is the field's buddy,
// so assistive technology names the field by its caption.
class LabeledEdit : public QLineEdit {
    Q_OBJECT

public:
    // Creates the field and its caption as children of parent, at geometry (the field's).
    LabeledEdit(const QString& objectName, const QRect& geometry, QWidget* parent);

    QLabel* label() const { return m_label; }
    // Shows text from its first character. QLineEdit::setText puts the cursor after the
    // last one, even when the text is the one already shown, and a field scrolls to its
    // cursor: a figure too wide for the field would lose its leading digits.
    void setText(const QString& text);
    // Sets the caption and keeps it 3 pixels above the field, sized to its text.
    void setLabelText(const QString& text);

private:
    void placeLabel();

    QLabel* m_label; // owned by the parent, beside the field
};
