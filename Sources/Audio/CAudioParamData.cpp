/*
 * Defines the storage of the shared empty parameter buffer.
 */
#include "Audio/CAudioParamData.h"

namespace tul {

// constinit rules out dynamic initialisation, so no other static's constructor can run before this
// object is initialised.
constinit CStaticInstance<CBuffer<unsigned char, 32, int>> CAudioParamData::EmptyRawData;

} // namespace tul
