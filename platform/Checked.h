// Arithmetic that refuses to wrap: a value that does not fit its declared width raises
// ERangeError, a sum or product that overflows raises EIntOverflow.
#pragma once

#include <concepts>
#include <limits>
#include <utility>

#include "SysUtils.h"

template <std::integral To, std::integral From>
constexpr To RangeChecked(From value) {
    if (!std::in_range<To>(value)) throw ERangeError();
    return static_cast<To>(value);
}

template <std::integral T>
constexpr T CheckedAdd(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) throw EIntOverflow();
    return result;
}

template <std::integral T>
constexpr T CheckedSub(T a, T b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result)) throw EIntOverflow();
    return result;
}

template <std::integral T>
constexpr T CheckedMul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) throw EIntOverflow();
    return result;
}
