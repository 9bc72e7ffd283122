#include "Core/CLocalSettings.h"

#include "Core/CApplicationData.h"

namespace tul {

constinit CLocalSettings LocalSettings;

namespace {

constexpr const char* ScaleItemName = "ui-scale";
constexpr const char* DefaultScaleText = "1.0";
constexpr double DefaultScale = 1.0;

} // namespace

void CLocalSettings::init()
{
    if (!LocalData)
        return;
    const double scale =
        LocalData->getString(CString(ScaleItemName), CString(DefaultScaleText)).getDouble(DefaultScale);
    // The empty text reads as 0; a scale out of range would make the editor
    // vanish or grow beyond any screen, so it falls back to the natural size.
    uiScale = scale >= MinScale && scale <= MaxScale ? scale : DefaultScale;
}

} // namespace tul
