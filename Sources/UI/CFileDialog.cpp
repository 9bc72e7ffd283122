/*
 * Defines the shared file dialog object, whose init ignores its argument and only sets a flag.
 */
#include "UI/CFileDialog.h"

namespace tul {

constinit CStaticInstance<CFileDialog> FileDialog;

unsigned long CFileDialog::init(const CString&)
{
    initialised = true;
    return 0;
}

} // namespace tul
