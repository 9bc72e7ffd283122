#pragma once

namespace tul {

// Contributes the process-wide objects of the audio libraries to the static
// initialisation's sequence (CStaticInitialiser). Whoever runs the sequence
// calls it before prepareAll; a second call adds nothing.
void registerAudioStatics();

} // namespace tul
