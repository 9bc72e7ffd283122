/*
 * Declares one program-wide table that maps a string to a plain function pointer; such a function
 * takes a string and can fill a byte buffer and five integers.
 */
#pragma once

#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"

namespace tul {

class CImageLoader {
public:
    using CLoadFunction = unsigned long (*)(const CString&, CBuffer<unsigned char>&, int&, int&, int&, int&, int&);

    static CStaticInstance<CMap<CString, CLoadFunction>> Loaders;
};

} // namespace tul
