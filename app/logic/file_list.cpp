#include "app/logic/file_list.h"

int indexInFileList(const QStringList& list, const QString& path) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].compare(path, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
    return -1;
}
