/*
 * Feeds the process-wide objects of the editor libraries into the start-up sequence. An object
 * gets a pair of plain functions, one calling get and one calling destroy, and registerUIStatics
 * hands the pairs over with the row that gives them their place.
 */
#include "UI/UIStatics.h"

#include "Core/CStaticInitialiser.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/ParamUI/CParamBridge.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindow.h"
#include "UI/UIClasses.h"
#include "UI/Resources/CImageLoader.h"

namespace tul {

namespace {

void createEmptyBridgeData() { CParamBridge::EmptyRawData.get(); }
void releaseEmptyBridgeData() { CParamBridge::EmptyRawData.destroy(); }

void createImageLoaders() { CImageLoader::Loaders.get(); }
void releaseImageLoaders() { CImageLoader::Loaders.destroy(); }

void createKeyboardHook() { KeyboardHook.get(); }
void releaseKeyboardHook() { KeyboardHook.destroy(); }

void createWindowRegistry()
{
    // The lock comes before the ids it guards, and releaseWindowRegistry destroys it after them,
    // so the ids do not exist without their lock.
    CWindow::UniqueWindowIdSync.get();
    CWindow::UniqueWindows.get();
}
void releaseWindowRegistry()
{
    CWindow::UniqueWindows.destroy();
    CWindow::UniqueWindowIdSync.destroy();
}

void createFileDialog() { FileDialog.get(); }
void releaseFileDialog() { FileDialog.destroy(); }
// The result goes back to the sequence, and nodiscard makes the compiler warn a caller that
// ignores a failure.
[[nodiscard]] unsigned long initFileDialog(const CString& name) { return FileDialog->init(name); }

} // namespace

void registerUIStatics()
{
    using Rows = CStaticInitialiser;
    Rows::addClasses(&registerUIClasses);
    Rows::addRow(Rows::EmptyDataRow, &createEmptyBridgeData, &releaseEmptyBridgeData);
    Rows::addRow(UIRows::ImageLoadersRow, &createImageLoaders, &releaseImageLoaders);
    Rows::addRow(UIRows::KeyboardHookRow, &createKeyboardHook, &releaseKeyboardHook);
    Rows::addRow(UIRows::WindowRegistryRow, &createWindowRegistry, &releaseWindowRegistry);
    // CTextWrapper brings its own pair of functions, so no local ones are needed.
    Rows::addRow(UIRows::TextViewTextsRow, &CTextWrapper::createTexts, &CTextWrapper::releaseTexts);
    Rows::addRow(UIRows::FileDialogRow, &createFileDialog, &releaseFileDialog);
    Rows::setFileDialogInit(&initFileDialog);
}

} // namespace tul
