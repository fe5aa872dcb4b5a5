#pragma once

#include <cmath>

namespace vorlix {

// The share of a unit normal distribution below `x`: how much of a Gaussian blur's weight
// lies inside an edge `x` deviations away.
inline double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

} // namespace vorlix
