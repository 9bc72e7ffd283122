#pragma once

namespace tul {

// Contributes the process-wide objects of the editor libraries and the
// file-dialog service to the static initialisation's sequence
// (CStaticInitialiser). Whoever runs the sequence calls it before
// prepareAll; a second call adds nothing.
void registerUIStatics();

} // namespace tul
