// A start-up whose registration list names a tag twice: the application is
// released again, the error logged, and no instance can get a root.

#include "../StartupTestSupport.h"

#include "Core/CApplicationData.h"

namespace tul::test {
namespace {

// The plain object's tag, which this folder's classes already register.
void registerDuplicateTag(CObjectClassList& classes)
{
    classes.add("core:object", &CObject::create, &CObject::registerHandlers);
}

void addDuplicateTag() { CStaticInitialiser::addClasses(&registerDuplicateTag); }

const auto* const environment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = StartupTestResources, .contribute = &addDuplicateTag}));

TEST(ApplicationStartupFailure, DuplicateTagLeavesNoApplication)
{
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(CObject::SharedObject, nullptr);
    // The static preparation stands all the same.
    EXPECT_NE(GlobalData, nullptr);
    EXPECT_NE(LocalData, nullptr);
}

// The application is released before the error is written.
TEST(ApplicationStartupFailure, LogsTheEndOfTheApplicationThenTheError)
{
    const auto& lines = startupLog().lines;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Initializing application...");
    EXPECT_EQ(lines[1], "Finalizing application...");
    EXPECT_EQ(lines[2], "Creator for 'core:object' has already been registered.");
    EXPECT_TRUE(lines.back().starts_with("Core/CApplication(")) << lines.back();
}

TEST(ApplicationStartupFailure, NoInstanceGetsARoot)
{
    CApplication application;
    CObject* root = nullptr;
    const auto lines = takeErrorLines(application.initRootObject(root, CString::EmptyString));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "No shared object created.");
    EXPECT_EQ(root, nullptr);
}

} // namespace
} // namespace tul::test
