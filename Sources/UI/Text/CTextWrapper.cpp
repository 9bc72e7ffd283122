#include "UI/Text/CTextWrapper.h"

namespace tul {

constinit CStaticInstance<CString> CTextWrapper::DisabledPrefix;
constinit CStaticInstance<CString> CTextWrapper::SeparatorLine;

namespace {

constexpr char DisabledPrefixText[] = "[N/A]";
constexpr char SeparatorLineText[] = "[IMG=is.button#HR:Action]";

} // namespace

void CTextWrapper::createTexts()
{
    DisabledPrefix.get() = CString(DisabledPrefixText);
    SeparatorLine.get() = CString(SeparatorLineText);
}

void CTextWrapper::releaseTexts()
{
    SeparatorLine.destroy();
    DisabledPrefix.destroy();
}

} // namespace tul
