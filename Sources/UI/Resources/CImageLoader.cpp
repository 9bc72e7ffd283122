/*
 * Defines the loader table's storage; constinit demands constant initialisation, so no dynamic
 * initialiser can run ahead of it.
 */
#include "UI/Resources/CImageLoader.h"

namespace tul {

constinit CStaticInstance<CMap<CString, CImageLoader::CLoadFunction>> CImageLoader::Loaders;

} // namespace tul
