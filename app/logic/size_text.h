#pragma once

#include <QChar>
#include <QString>

// A file size as the status line shows it: "512 Byte", "1,54 KB", "2,35 MB", "1,00 GB",
// with two decimals and the given decimal separator, no thousands separator.
QString FileSizeText(qint64 size, QChar decimalPoint);
