#pragma once

#include "Core/CStaticInstance.h"
#include "Core/CString.h"

namespace tul {

class CTextWrapper {
public:
    static CStaticInstance<CString> DisabledPrefix;
    static CStaticInstance<CString> SeparatorLine;

    static void createTexts();
    static void releaseTexts();
};

} // namespace tul
