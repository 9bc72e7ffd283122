#pragma once

#include "Audio/Kernels/CRealDFT.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPtrKeeper.h"

namespace tul {

// A symmetric FIR filter of N = 2^k taps (kernel entries 0 to N − 1, centred
// on N/2), applied to lines of values by overlap-save fast convolution:
// every block of N values costs a forward and an inverse real DFT of 2N
// points instead of N products per value. fillKernel gives the taps;
// prepareKernel turns them into their spectrum, scaled so that the inverse
// transform needs no further factor.
class CImageFilter : public CCheckedObject {
public:
    CImageFilter() = default;
    CImageFilter(const CImageFilter&) = delete;
    CImageFilter& operator=(const CImageFilter&) = delete;
    virtual ~CImageFilter() = default;

    // Sets k and N and fills kernel entries 0 to N − 1.
    virtual void fillKernel() = 0;
    // fillKernel, then the spectrum of the kernel zero-padded to 2N, and the
    // work space.
    void prepareKernel();

    // out[i] = Σ over d from −(N/2 − 1) to N/2 − 1 of kernel[N/2 + d] ×
    // in[i + d], for i from 0 to count − 1, with in's first value repeated
    // before it and its last after it. in and out may not overlap; count
    // at least 1.
    void filterLine(const double* in, int count, double* out);

    int getKernelBits() const { return kernelBits; }
    int getKernelLength() const { return kernelLength; }
    // After fillKernel: the taps; after prepareKernel: the packed spectrum.
    const double* getKernel() const { return kernel.getData(); }

protected:
    int kernelBits = 0;
    int kernelLength = 0;
    CBuffer<double> kernel;

private:
    CPtrKeeper<CRealDFT<double>*> dft;
    CBuffer<double> history;
    CBuffer<double> work;
};

// The anti-aliasing low-pass of the image scaler: a raised-cosine window of
// relative bandwidth w to the power p, normalised to a sum of 1.
class CImageFilterLP : public CImageFilter {
public:
    CImageFilterLP(double bandwidth, double exponent) : bandwidth(bandwidth), exponent(exponent) {}

    // N = the smallest power of two above ceil(2 / w); entry i from 1 to
    // N − 1 is (0.5 (cos(π t) + 1))^p for |t| < 1, else 0, with
    // t = (i − N/2) w; entry 0 is 0.
    void fillKernel() override;

private:
    double bandwidth;
    double exponent;
};

} // namespace tul
