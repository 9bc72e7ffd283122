/*
 * Derives the remaining byte count from position and size; position 120 in 100 bytes gives 0, not
 * -20.
 */
#include "Core/CPosInputStream.h"

#include "Core/CErrorCodeInfo.h"

namespace tul {

long long CPosInputStream::getRemainingBytes()
{
    long long position = 0;
    long long size = 0;
    if (isError(getPosition(position)) || isError(getSize(size)))
        return 0;
    return size > position ? size - position : 0;
}

} // namespace tul
