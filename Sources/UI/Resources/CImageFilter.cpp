#include "UI/Resources/CImageFilter.h"

#include "Core/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tul {

void CImageFilter::prepareKernel()
{
    fillKernel();
    const int blockLength = 2 * kernelLength;
    dft = new CRealDFT<double>(kernelBits + 1);
    kernel.realloc(blockLength);
    double* taps = kernel.getData();
    const double scale = dft->getInverseScale();
    for (int i = 0; i < kernelLength; ++i)
        taps[i] *= scale;
    std::fill(taps + kernelLength, taps + blockLength, 0.0);
    dft->forward(taps);
    work.realloc(blockLength);
    history.realloc(kernelLength);
}

// Overlap-save: the stream is the first value N times (the history), the
// line, then its last value; each block of N new values forms the work block
// [new, previous], whose circular convolution with the kernel is the linear
// one in its first N entries. The stream's output lags the centred one by
// N/2, so the first N/2 outputs are dropped.
void CImageFilter::filterLine(const double* in, int count, double* out)
{
    const int n = kernelLength;
    const int lag = n / 2;
    double* previous = history.getData();
    double* block = work.getData();
    const double* spectrum = kernel.getData();
    std::fill(previous, previous + n, in[0]);
    const int total = count + lag;
    for (int start = 0; start < total; start += n) {
        for (int j = 0; j < n; ++j)
            block[j] = in[std::min(start + j, count - 1)];
        std::copy(previous, previous + n, block + n);
        std::copy(block, block + n, previous);
        dft->forward(block);
        block[0] *= spectrum[0];
        block[1] *= spectrum[1];
        for (int j = 2; j < 2 * n; j += 2) {
            const double re = block[j] * spectrum[j] - block[j + 1] * spectrum[j + 1];
            const double im = block[j] * spectrum[j + 1] + block[j + 1] * spectrum[j];
            block[j] = re;
            block[j + 1] = im;
        }
        dft->inverse(block);
        for (int j = 0; j < n; ++j) {
            const int position = start + j - lag;
            if (position >= 0 && position < count)
                out[position] = block[j];
        }
    }
}

void CImageFilterLP::fillKernel()
{
    const int span = int(std::ceil(2 / bandwidth));
    kernelBits = getBitOccupancy(span);
    kernelLength = 1 << kernelBits;
    kernel.realloc(2 * kernelLength);
    double* taps = kernel.getData();
    taps[0] = 0;
    double sum = 0;
    for (int i = 1; i < kernelLength; ++i) {
        const double t = (i - kernelLength / 2) * bandwidth;
        taps[i] = std::fabs(t) >= 1 ? 0.0 : std::pow(0.5 * (std::cos(std::numbers::pi * t) + 1), exponent);
        sum += taps[i];
    }
    for (int i = 1; i < kernelLength; ++i)
        taps[i] /= sum;
}

} // namespace tul
