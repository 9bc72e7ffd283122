#include "Core/CStaticInitialiser.h"

#include "Core/CApplication.h"
#include "Core/CApplicationData.h"
#include "Core/CBridgeBase.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CLocalSettings.h"
#include "Core/CMemoryBlockPoolAllocator.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "Core/CThreadList.h"
#include "Core/CoreClasses.h"
#include "Core/ProductIdentity.h"

namespace tul {

namespace {

// Location of the errors of the start-up sequence itself.
constexpr char StartupSourceName[] = "Core/Application";

// Row 1: the pools are constant-initialised; their memory goes back to the
// system last of all.
void releaseAllocator() { CMemoryBlockPoolAllocator::releaseAll(); }

// Row 3: nothing assigns the module file name, so both stay empty; clearing
// them at unload frees what a longer path would hold in the pools.
void resetModulePath()
{
    CSystem::AppModuleName = CString::EmptyString;
    CSystem::AppModulePath = CString::EmptyString;
}

void createThreadNames() { CThreadList::createThreadNames(); }
void releaseThreadNames() { CThreadList::releaseThreadNames(); }

void createBridgeRegistry() { CBridgeBase::createRegistry(); }
// Bases still alive (there should be none) keep the registry.
void releaseBridgeRegistry() { CBridgeBase::releaseRegistry(); }

void clearResourceList() { CResourceReader::MemoryResList.removeAll(); }

void createStores() { CApplicationData::createStores(); }
void releaseStores() { CApplicationData::releaseStores(); }

// Row 9: the shared root is made by the application start-up; the tree goes
// with the row, after the handler tables and the class registry.
void resetSharedObject() { CObject::SharedObject = nullptr; }
void releaseSharedObject()
{
    if (CObject* shared = CObject::SharedObject) {
        shared->release();
        CObject::SharedObject = nullptr;
    }
}

void createDefHandlers() { CObject::DefHandlers.get(); }
void releaseDefHandlers() { CObject::DefHandlers.destroy(); }

void createCreators() { CObject::Creators.get(); }
void releaseCreators() { CObject::Creators.destroy(); }

void createNotifyServers() { CNotifyServer::createRegistry(); }
// Trees still open (there should be none) keep the list.
void releaseNotifyServers() { CNotifyServer::releaseRegistry(); }

// Row 13: the registration list is assembled here, from this folder's classes
// and then the contributed ones, so that it is complete before the start-up.
void prepareApplicationTables();
void releaseApplicationTables()
{
    CApplication::ObjectHandlers.destroy();
    CApplication::Creators.destroy();
}

struct CRowSteps {
    CStaticInitialiser::CStep prepare[CStaticInitialiser::MaxStepsPerRow];
    CStaticInitialiser::CStep release[CStaticInitialiser::MaxStepsPerRow];
    int count;
};
static_assert(CStaticInitialiser::MaxAfterStartupSteps == CStaticInitialiser::MaxStepsPerRow,
              "the steps after the start-up are kept as one more row");

// The rows of this library; the other libraries add their steps to these
// and fill the contributed rows.
constinit CRowSteps Rows[CStaticInitialiser::RowCount] = {
    {{nullptr}, {&releaseAllocator}, 1},
    {{}, {}, 0},
    {{&resetModulePath}, {&resetModulePath}, 1},
    {{&createThreadNames}, {&releaseThreadNames}, 1},
    {{&createBridgeRegistry}, {&releaseBridgeRegistry}, 1},
    {{&clearResourceList}, {&clearResourceList}, 1},
    {{&createStores}, {&releaseStores}, 1},
    {{}, {}, 0},
    {{&resetSharedObject}, {&releaseSharedObject}, 1},
    {{&createDefHandlers}, {&releaseDefHandlers}, 1},
    {{&createCreators}, {&releaseCreators}, 1},
    {{&createNotifyServers}, {&releaseNotifyServers}, 1},
    {{&prepareApplicationTables}, {&releaseApplicationTables}, 1},
    // FirstContributedRow to RowCount start empty.
};
static_assert(CStaticInitialiser::ObjectHandlersRow + 1 == CStaticInitialiser::FirstContributedRow);
constinit CStaticInitialiser::CClassRegistrar ClassRegistrars[CStaticInitialiser::MaxClassRegistrars] = {};
constinit int ClassRegistrarCount = 0;
constinit CRowSteps AfterStartup = {{}, {}, 0};
constinit CStaticInitialiser::CFileDialogInit FileDialogInit = nullptr;
constinit bool Prepared = false;

void prepareApplicationTables()
{
    CApplication::ObjectHandlers.get();
    CObjectClassList& classes = CApplication::Creators.get();
    registerCoreClasses(classes);
    for (int i = 0; i < ClassRegistrarCount; ++i)
        ClassRegistrars[i](classes);
}

void prepareSteps(const CRowSteps& steps)
{
    for (int i = 0; i < steps.count; ++i)
        if (steps.prepare[i])
            steps.prepare[i]();
}

void releaseSteps(const CRowSteps& steps)
{
    for (int i = steps.count - 1; i >= 0; --i)
        if (steps.release[i])
            steps.release[i]();
}

bool addSteps(CRowSteps& steps, CStaticInitialiser::CStep prepare, CStaticInitialiser::CStep release)
{
    for (int i = 0; i < steps.count; ++i)
        if (steps.prepare[i] == prepare && steps.release[i] == release)
            return true;
    if (steps.count == CStaticInitialiser::MaxStepsPerRow)
        return false;
    steps.prepare[steps.count] = prepare;
    steps.release[steps.count] = release;
    ++steps.count;
    return true;
}

void prepareRows()
{
    for (const CRowSteps& steps : Rows)
        prepareSteps(steps);
}

void releaseRows()
{
    for (int row = CStaticInitialiser::RowCount; row >= 1; --row)
        releaseSteps(Rows[row - 1]);
}

// The service is told the maker's and the product's names run together; it
// does not use them. An error gains the start-up's location line.
[[nodiscard]] unsigned long initFileDialog()
{
    if (!FileDialogInit)
        return 0;
    const unsigned long error = FileDialogInit(CString(ProductIdentity::MakerName) + ProductIdentity::ProductName);
    if (!error)
        return 0;
    return createErrorCode(error, CString(StartupSourceName), __LINE__, CString::EmptyString, CString::EmptyString);
}

// On an error the application is released again (which logs its end) and
// Application stays null.
[[nodiscard]] unsigned long createApplication()
{
    Application = new CApplication;
    const unsigned long error = Application->init();
    if (error) {
        Application->release();
        Application = nullptr;
    }
    return error;
}

// Steps 2 to 9 of the static initialisation: everything after the rows runs
// in round-to-nearest, whatever mode the loading thread had.
void startApplication()
{
    unsigned long error = 0;
    {
        CRoundToNearestKeeper rounding;
        CSystem::init();
        LocalSettings.init();
        error = initFileDialog();
        if (!error)
            error = createApplication();
    }
    CSystem::echoErrorCodeInfo(error);
}

void releaseApplication()
{
    CRoundToNearestKeeper rounding;
    if (Application) {
        Application->release();
        Application = nullptr;
    }
}

} // namespace

bool CStaticInitialiser::addRow(int row, CStep prepare, CStep release)
{
    if (row < 1 || row > RowCount)
        return false;
    return addSteps(Rows[row - 1], prepare, release);
}

bool CStaticInitialiser::addAfterStartup(CStep prepare, CStep release)
{
    return addSteps(AfterStartup, prepare, release);
}

bool CStaticInitialiser::addClasses(CClassRegistrar registrar)
{
    for (int i = 0; i < ClassRegistrarCount; ++i)
        if (ClassRegistrars[i] == registrar)
            return true;
    if (ClassRegistrarCount == MaxClassRegistrars)
        return false;
    ClassRegistrars[ClassRegistrarCount++] = registrar;
    return true;
}

void CStaticInitialiser::setFileDialogInit(CFileDialogInit init) { FileDialogInit = init; }

void CStaticInitialiser::prepareAll()
{
    if (Prepared)
        return;
    Prepared = true;
    prepareRows();
    startApplication();
    prepareSteps(AfterStartup);
}

void CStaticInitialiser::releaseAll()
{
    if (!Prepared)
        return;
    Prepared = false;
    releaseSteps(AfterStartup);
    releaseApplication();
    releaseRows();
}

} // namespace tul
