/*
 * Runs an in-place real transform of one length, 2^sizeExponent, forward or inverse by the sign
 * given to fft4g::rdft.
 */
#include "Audio/Kernels/CRealDFT.h"

#include "Audio/Kernels/fft4g.h"

namespace tul {

template <typename T>
CRealDFT<T>::CRealDFT(int sizeExponent)
    : sizeExponent(sizeExponent), size(1 << sizeExponent), inverseScale(T(2) / T(size))
{
    ip.setItemCount(fft4g::getIpCount(size));
    // Zero tells rdft that the tables are not built yet, so the first transform fills ip and w.
    ip[0] = 0;
    w.setItemCount(fft4g::getWCount(size));
}

template <typename T>
void CRealDFT<T>::forward(T* a)
{
    fft4g::rdft(size, 1, a, &ip[0], &w[0]);
}

template <typename T>
void CRealDFT<T>::inverse(T* a)
{
    fft4g::rdft(size, -1, a, &ip[0], &w[0]);
}

template class CRealDFT<double>;

} // namespace tul
