#pragma once

#include <cstdint>

namespace tul {

// The shape of a parameter's values: doubles per element (at least 1; 1 for
// the item types), data type (AudioParamDataType) and the revision of the
// parameter's information. Storages, change records and events carry it; a
// storage ignores a change whose three values differ from its own.
struct CAudioParamStorageInfo {
    int32_t elementSize = 0;
    int32_t dataType = 0;
    int32_t revision = 0;

    bool operator==(const CAudioParamStorageInfo&) const = default;
};

} // namespace tul
