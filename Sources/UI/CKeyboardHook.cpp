/*
 * Defines the one keyboard hook object; constinit rules out dynamic initialisation.
 */
#include "UI/CKeyboardHook.h"

namespace tul {

constinit CStaticInstance<CKeyboardHook> KeyboardHook;

} // namespace tul
