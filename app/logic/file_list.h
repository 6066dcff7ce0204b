#pragma once

#include <QString>
#include <QStringList>

// The index of the first entry equal to path when letter case is ignored; -1 when none.
int indexInFileList(const QStringList& list, const QString& path);
