#pragma once

// What the fuzz targets share: the input as Qt bytes, the bound on its size, the eight
// moves, and a folder of the process's own for targets that must hand a file over.
#include "platform/core/moves.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Larger inputs are skipped: they only make a run slower, not deeper.
inline constexpr size_t kMaxInput = size_t(1) << 20;

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline constexpr std::array<platform::Move, 8> kAllMoves = {{
    {false, 0},
    {false, 1},
    {false, 2},
    {false, 3},
    {true, 0},
    {true, 1},
    {true, 2},
    {true, 3},
}};

// A temporary folder that lives as long as the process.
inline const QString& scratchFolder() {
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/fotoluchs-fuzz-XXXXXX"));
    static const QString path = folder.path();
    return path;
}

} // namespace fuzz
