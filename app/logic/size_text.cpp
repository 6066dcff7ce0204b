/*
 * Formats a byte count in decimal units, stepping up at each factor of 1000.
 */
#include "app/logic/size_text.h"

QString FileSizeText(qint64 size, QChar decimalPoint) {
    if (size < 1000) return QString::number(size) + QStringLiteral(" Byte");
    struct Unit {
        double divisor;
        const char* name;
    };
    const Unit unit = size < 1000000      ? Unit{1e3, " KB"}
                      : size < 1000000000 ? Unit{1e6, " MB"}
                                          : Unit{1e9, " GB"};
    // The unit is settled before rounding, so 999999 becomes 999.999 and then "1000.00" with KB.
    QString number = QString::number(static_cast<double>(size) / unit.divisor, 'f', 2);
    number.replace(u'.', decimalPoint);
    return number + QLatin1String(unit.name);
}
