#pragma once

namespace tul {

// The value of one parameter element as the editor reads and writes it: up
// to four sub-values, of which the parameter's element size says how many
// are used (the others stay 0). Arrays of element values are runs of
// consecutive CSubDoubles, one per element.
struct CSubDouble {
    // The largest element size the editor handles.
    static constexpr int Capacity = 4;

    CSubDouble() = default;
    // first as sub-value 0, the others 0.
    explicit CSubDouble(double first) : values{first} {}

    double& operator[](int k) { return values[k]; }
    double operator[](int k) const { return values[k]; }
    bool operator==(const CSubDouble&) const = default;

    double values[Capacity] = {};
};

} // namespace tul
