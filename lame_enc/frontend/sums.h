// Sums over float arrays with four running totals, so the additions do not wait on each other.
#pragma once

namespace lame_enc::frontend {

inline float SumOfSquares(const float *x, int n) {
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) a[k] += x[i + k] * x[i + k];
    for (; i < n; ++i) a[0] += x[i] * x[i];
    return (a[0] + a[1]) + (a[2] + a[3]);
}

inline float Sum(const float *x, int n) {
    float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) a[k] += x[i + k];
    for (; i < n; ++i) a[0] += x[i];
    return (a[0] + a[1]) + (a[2] + a[3]);
}

}  // namespace lame_enc::frontend
