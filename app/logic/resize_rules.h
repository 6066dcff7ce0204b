#pragma once

#include <QString>

// The side that keeps a picture's proportions: other / own x typed, computed in double
// precision (ratio first), rounded to the nearest whole number with halves to even.
// Returned as text, since a huge typed number can give a side beyond 32 bits.
QString proportionalSide(int own, int other, int typed);

// Whether a picture of w x h can be made within the memory a picture may take.
bool resizeFits(qint64 w, qint64 h);
