#pragma once

#include "Core/CArray.h"

namespace tul {

// One real transform length with its own tables, for transforms on a plain
// array (the DSP context's kernels run the same transform on blocks). The
// tables are built by the first transform; after that the object may be
// used from one thread at a time. Only the double instance exists.
template <typename T>
class CRealDFT {
public:
    // Length 2^sizeExponent, exponent 1 to 30. The tables come from the pool
    // allocator when they do not fit the small space inside the object.
    explicit CRealDFT(int sizeExponent);

    int getSizeExponent() const { return sizeExponent; }
    int getSize() const { return size; }
    // 2/n, the factor that completes the unscaled inverse transform.
    T getInverseScale() const { return inverseScale; }

    // The packed spectrum of a[0..n-1], in place (fft4g.h gives the layout);
    // no scaling.
    void forward(T* a);
    // The unscaled inverse of a packed spectrum, in place: forward then
    // inverse multiplies every value by n/2.
    void inverse(T* a);

private:
    int sizeExponent;
    int size;
    T inverseScale;
    CArray<int, 32> ip;
    CArray<T, 32> w;
};

extern template class CRealDFT<double>;

} // namespace tul
