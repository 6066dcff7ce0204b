/*
 * Typed digits pass a validator, text changes are forwarded as changed(), and the number is parsed
 * from the text on demand, so no second copy can go stale.
 */
#include "platform/widgets/integer_edit.h"

#include <QRegularExpressionValidator>

namespace platform {

IntegerEdit::IntegerEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    connect(this, &QLineEdit::textChanged, this, &IntegerEdit::changed);
}

int IntegerEdit::value() const {
    return numberIn(text(), 0);
}

void IntegerEdit::setValue(int value) {
    setText(QString::number(value));
}

// Only stores the bounds; neither the text nor value() is clamped to them.
void IntegerEdit::setLimits(int min, int max) {
    min_ = min;
    max_ = max;
}

int numberIn(const QString& text, int fallback) {
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : fallback;
}

} // namespace platform
