#pragma once

#include "Core/CStaticInitialiser.h"

namespace tul {

// The rows of the static initialisation's sequence that the audio libraries
// fill, besides the core's EmptyDataRow.
namespace AudioRows {
constexpr int VisualizationRow = 15; // the export-slot lock and manager, the empty parameter data
} // namespace AudioRows

// Contributes the process-wide objects and the object classes of the audio
// libraries to the static initialisation's sequence (CStaticInitialiser). Whoever runs the sequence
// calls it before prepareAll; a second call adds nothing.
void registerAudioStatics();

} // namespace tul
