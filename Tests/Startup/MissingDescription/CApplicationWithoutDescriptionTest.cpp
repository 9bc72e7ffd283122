// The start-up of a library that embeds no shared description: the failure
// to load it is logged, and the application and an empty shared root exist.

#include "../StartupTestSupport.h"

namespace tul::test {
namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CStartupEnvironment({}));

TEST(ApplicationStartupWithoutDescription, LogsTheFailureAndStillSucceeds)
{
    EXPECT_NE(Application, nullptr);
    ASSERT_NE(CObject::SharedObject, nullptr);
    EXPECT_EQ(CObject::SharedObject->getChildCount(), 0);

    const auto& lines = startupLog().lines;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Initializing application...");
    // Without an embedded description the name is tried as a file, which
    // the (empty) current folder lacks; the error's lines end with the one
    // of initSharedObject.
    EXPECT_EQ(startupLog().count("Unable to open file 'SharedData.xml' for reading."), 1);
    EXPECT_TRUE(lines.back().starts_with("Core/CApplication(")) << lines.back();
    EXPECT_EQ(startupLog().count("Finalizing application..."), 0);
}

TEST(ApplicationStartupWithoutDescription, InstancesStillGetRoots)
{
    CObject* root = nullptr;
    ASSERT_EQ(Application->initRootObject(root, CString::EmptyString), 0u);
    EXPECT_EQ(root->getNotifyId(), 0);
    root->release();
}

} // namespace
} // namespace tul::test
