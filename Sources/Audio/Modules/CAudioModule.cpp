#include "Audio/Modules/CAudioModule.h"

#include "Audio/Params/CAudioParamStorageP.h"

namespace tul {

double CAudioModule::readModuleParam(const CAudioParamStorageP* storage, double defaultValue,
                                     int elementOffset) const
{
    if (!storage)
        return defaultValue;
    const double* value = storage->getElement(storage->isGroup0 ? 0 : channelGroup,
                                              storage->isElement0 ? 0 : elementIndex + elementOffset);
    return value ? *value : defaultValue;
}

} // namespace tul
