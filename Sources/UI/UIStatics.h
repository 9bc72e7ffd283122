#pragma once

#include "Core/CStaticInitialiser.h"

namespace tul {

// The rows of the static initialisation's sequence that the editor libraries
// fill, besides the core's EmptyDataRow.
namespace UIRows {
constexpr int ImageLoadersRow = 14;  // the image loaders by name
constexpr int KeyboardHookRow = 16;  // the keyboard hook
constexpr int WindowRegistryRow = 17; // the unique window ids and their lock
constexpr int TextViewTextsRow = 18; // the two fixed texts of the text views
constexpr int FileDialogRow = 19;    // the file-dialog service
static_assert(FileDialogRow == CStaticInitialiser::RowCount);
} // namespace UIRows

// Contributes the process-wide objects and the object classes of the editor
// libraries (registerUIClasses) and the file-dialog service to the static
// initialisation's sequence (CStaticInitialiser). Whoever runs the sequence
// calls it before prepareAll; a second call adds nothing.
void registerUIStatics();

} // namespace tul
