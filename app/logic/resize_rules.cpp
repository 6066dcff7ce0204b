/*
 * Derives a matching side and tests a size against the memory budget.
 */
#include "app/logic/resize_rules.h"

#include "platform/core/picture_limits.h"

#include <cmath>

QString proportionalSide(int own, int other, int typed) {
    // Own 400, other 300, typed 200: 0.75 * 200 = 150.
    const double ratio = double(other) / double(own);
    return QString::number(std::nearbyint(ratio * typed), 'f', 0);
}

bool resizeFits(qint64 w, qint64 h) {
    return w > 0 && h > 0 && platform::withinDecodeBudget(w, h);
}
