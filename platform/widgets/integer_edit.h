#pragma once

#include "platform/widgets/room.h"

#include <QLineEdit>

namespace platform {

// An edit for a whole number: digits only (no sign), with limits the owner checks. Its
// value is the number in its text, 0 when the text is empty or no 32-bit number.
class IntegerEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit IntegerEdit(QWidget* parent = nullptr);

    int value() const;
    // Sets the text to the number; changed() follows when the text differs.
    void setValue(int value);
    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    void setLimits(int min, int max);

signals:
    // The text changed, by the user or by the program.
    void changed();

private:
    int min_ = 0;
    int max_ = 2147483647;
};

// The number in a text as a decimal 32-bit whole number, or fallback when there is none.
int numberIn(const QString& text, int fallback);

} // namespace platform
