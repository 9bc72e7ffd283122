// The start-up of a library that embeds its shared description: the
// application, its classes, resources and shared tree, and the roots it makes.

#include "../StartupTestSupport.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Core/CNotifyServer.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/ParamUI/CParamBridge.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CWindow.h"
#include "UI/Resources/CImageLoader.h"

#include <cstring>

namespace tul::test {
namespace {

// The loading thread rounds upward: the start-up must switch to
// round-to-nearest and give the thread its mode back.
const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = StartupTestResources, .roundingMode = FE_UPWARD}));

const CObject* sharedChild(const char* name) { return CObject::SharedObject->getNamedChild(CString(name)); }

TEST(ApplicationStartup, SetsTheApplicationAndLogsItsStartOnce)
{
    EXPECT_NE(Application, nullptr);
    EXPECT_EQ(startupLog().count("Initializing application..."), 1);
    EXPECT_EQ(startupLog().count("Finalizing application..."), 0);
}

TEST(ApplicationStartup, RunsInRoundToNearestAndRestoresTheLoadingThreadsMode)
{
    ASSERT_FALSE(startupLog().roundingModes.empty());
    EXPECT_EQ(startupLog().roundingModes.front(), FE_TONEAREST) << "mode while logging its start";
    EXPECT_EQ(CMarker::creationRoundingMode(), FE_TONEAREST) << "mode while loading the shared description";
    EXPECT_EQ(CStartupEnvironment::roundingModeAfterStartUp(), FE_UPWARD);
}

// The registration list holds this folder's classes first, then the
// contributed marker; each is filed with the handler table made for it.
TEST(ApplicationStartup, RegistersEveryListedClassWithItsOwnHandlerTable)
{
    const CObjectClassList& classes = *CApplication::Creators;
    ASSERT_GT(classes.getCount(), 1);
    EXPECT_STREQ(classes[classes.getCount() - 1].tag, MarkerTag);
    EXPECT_EQ(CObject::Creators->getCount(), classes.getCount());
    ASSERT_EQ(CApplication::ObjectHandlers->getCount(), classes.getCount());
    for (int i = 0; i < classes.getCount(); ++i) {
        SCOPED_TRACE(classes[i].tag);
        const auto* filed = CObject::Creators->findNode(CString(classes[i].tag));
        ASSERT_NE(filed, nullptr);
        EXPECT_EQ(filed->value.create, classes[i].create);
        EXPECT_EQ(filed->value.handlers, &(*CApplication::ObjectHandlers)[i]);
    }
}

// A resource block is a little-endian length word, then the content.
TEST(ApplicationStartup, FilesEveryEmbeddedResourceUnderItsName)
{
    int tableCount = 0;
    for (const auto* entry = StartupTestResources; entry->block; ++entry, ++tableCount) {
        SCOPED_TRACE(entry->name);
        const auto* filed = CResourceReader::MemoryResList.findNode(CString(entry->name));
        ASSERT_NE(filed, nullptr);
        uint32_t length = 0;
        std::memcpy(&length, entry->block, sizeof(length));
        EXPECT_EQ(filed->value.data, entry->block + sizeof(length));
        EXPECT_EQ(filed->value.size, int32_t(length));
    }
    EXPECT_EQ(CResourceReader::MemoryResList.getCount(), tableCount);
}

TEST(ApplicationStartup, LoadsTheSharedDescriptionIntoASharedRootWithoutDispatcher)
{
    const CObject* shared = CObject::SharedObject;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getNotifyServer(), nullptr);
    EXPECT_EQ(shared->getNotifyId(), -1);
    EXPECT_EQ(toStdString(shared->getStringAttribute(CString("caption"), CString::EmptyString)), "Shared");

    ASSERT_EQ(shared->getChildCount(), 2);
    ASSERT_NE(sharedChild("project"), nullptr);
    EXPECT_EQ(toStdString(sharedChild("project")->getStringAttribute(CString("caption"), CString::EmptyString)),
              "Startup fixture");
    // Contributed classes are registered before the description loads.
    EXPECT_NE(dynamic_cast<const CMarker*>(sharedChild("marker")), nullptr);
}

TEST(ApplicationStartup, ASecondSharedObjectFailsAndKeepsTheFirst)
{
    const CObject* before = CObject::SharedObject;

    const auto lines = takeErrorLines(Application->initSharedObject(CString::EmptyString));

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Shared object already exists.");
    EXPECT_TRUE(lines[1].starts_with("Core/CApplication(")) << lines[1];
    EXPECT_EQ(CObject::SharedObject, before);
    EXPECT_EQ(CObject::SharedObject->getChildCount(), 2);
}

// Every root draws its ids from a dispatcher of its own, so the root itself
// is object 0 of its tree.
TEST(ApplicationStartup, EachRootObjectHasANotifyServerOfItsOwn)
{
    CObject* first = nullptr;
    CObject* second = nullptr;
    ASSERT_EQ(Application->initRootObject(first, CString::EmptyString), 0u);
    ASSERT_EQ(Application->initRootObject(second, CString::EmptyString), 0u);

    for (const CObject* root : {first, second}) {
        EXPECT_EQ(root->getChildCount(), 0);
        EXPECT_EQ(root->getNotifyId(), 0);
        ASSERT_NE(root->getNotifyServer(), nullptr);
        EXPECT_NE(CNotifyServer::NotifyServers->findNode(root->getNotifyServerId()), nullptr);
        EXPECT_EQ(root->getState(), 3) << "initialised";
        EXPECT_EQ(root->findObjectInternal(CString("shared::project")), sharedChild("project"));
    }
    EXPECT_NE(first->getNotifyServer(), second->getNotifyServer());
    EXPECT_NE(first->getNotifyServerId(), second->getNotifyServerId());

    const int serverCount = CNotifyServer::NotifyServers->getCount();
    first->release();
    second->release();
    EXPECT_EQ(CNotifyServer::NotifyServers->getCount(), serverCount - 2);
}

TEST(ApplicationStartup, RootObjectLoadsANamedDescription)
{
    CObject* root = nullptr;
    ASSERT_EQ(Application->initRootObject(root, CString("SharedData.xml")), 0u);
    EXPECT_EQ(root->getChildCount(), 2);
    EXPECT_NE(dynamic_cast<CMarker*>(root->getNamedChild(CString("marker"))), nullptr);
    root->release();
}

// A description that does not load leaves the caller's pointer alone and
// takes the new root and its dispatcher away again.
TEST(ApplicationStartup, RootObjectThatFailsToLoadIsReleased)
{
    CObject* const untouched = CObject::SharedObject;
    CObject* root = untouched;
    const int serverCount = CNotifyServer::NotifyServers->getCount();

    const auto lines = takeErrorLines(Application->initRootObject(root, CString("Missing.xml")));

    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("Core/CApplication(")) << lines.back();
    EXPECT_EQ(root, untouched);
    EXPECT_EQ(CNotifyServer::NotifyServers->getCount(), serverCount);
}

// The objects of the editor and audio libraries in their initial states;
// the texts are the ones the text views show.
TEST(ApplicationStartup, PreparesTheObjectsOfTheOtherLibraries)
{
    EXPECT_EQ(CParamBridge::EmptyRawData->getSize(), 0);
    EXPECT_EQ(CAudioParamData::EmptyRawData->getSize(), 0);
    EXPECT_TRUE(CImageLoader::Loaders->isEmpty());
    EXPECT_TRUE(CAudioVizCollector::GlobalVizSlotManagerSync.isConstructed());
    EXPECT_EQ(CAudioVizCollector::GlobalVizSlotManager, nullptr);
    EXPECT_TRUE(KeyboardHook.isConstructed());
    EXPECT_TRUE(CWindow::UniqueWindowIdSync.isConstructed());
    EXPECT_TRUE(CWindow::UniqueWindows->isEmpty());
    EXPECT_EQ(toStdString(*CTextWrapper::DisabledPrefix), "[N/A]");
    EXPECT_EQ(toStdString(*CTextWrapper::SeparatorLine), "[IMG=is.button#HR:Action]");
    EXPECT_TRUE(FileDialog->isInitialised());
}

} // namespace
} // namespace tul::test
