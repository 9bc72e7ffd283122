// The editor's resources are decoded on their first use, once per process:
// loading a description that declares them decodes nothing.

#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CDecodeOnce.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include "../../Core/CObjectTestSupport.h"
#include "../UITestEnvironment.h"
#include "Core/CApplication.h"
#include "Core/CNotifyServer.h"
#include "ImageTestSupport.h"
#include "PaletteTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tul::test {
namespace {

// The files that a tree's graphics objects name, sorted: the "file" of each
// palette, image set and brush set, and of each face of each font family.
std::vector<std::string> namedFiles(CObject& object)
{
    std::vector<std::string> files;
    const bool isSet = dynamic_cast<CPaletteObject*>(&object) || dynamic_cast<CImageSetObject*>(&object) ||
                       dynamic_cast<CBrushSetObject*>(&object);
    const bool isFace = object.getParent() && dynamic_cast<CFontObject*>(object.getParent()) &&
                        object.getBoolAttribute(CString("is-font-style"), false);
    if (isSet || isFace)
        files.push_back(toStdString(object.getStringAttribute(CString("file"))));
    for (int i = 0; i < object.getChildCount(); ++i)
        for (std::string& file : namedFiles(*object.getChild(i)))
            files.push_back(std::move(file));
    std::sort(files.begin(), files.end());
    return files;
}

// Asks every graphics object below object for its resource, as editors do.
void askForAll(CObject& object)
{
    const std::string name = toStdString(object.getFullName());
    if (auto* palette = dynamic_cast<CPaletteObject*>(&object)) {
        EXPECT_NE(palette->getPalette(), nullptr) << name;
    } else if (auto* set = dynamic_cast<CImageSetObject*>(&object)) {
        EXPECT_NE(set->getImageSet(), nullptr) << name;
    } else if (auto* brushes = dynamic_cast<CBrushSetObject*>(&object)) {
        EXPECT_NE(brushes->getBrushSet(), nullptr) << name;
    } else if (auto* family = dynamic_cast<CFontObject*>(&object)) {
        EXPECT_NE(family->getFace(CFontObject::RegularSlot), nullptr) << name;
    }
    for (int i = 0; i < object.getChildCount(); ++i)
        askForAll(*object.getChild(i));
}

// The names after "decoded " in the trace lines, sorted.
std::vector<std::string> tracedNames(const std::string& trace)
{
    std::vector<std::string> names;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("decoded "))
            names.push_back(line.substr(8));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EditorResources, TheProductsDescriptionLoadsWithoutDecodingAndTheFirstUseDecodesEachFileOnce)
{
    // A tree of its own, so that what other tests of the process asked for
    // does not matter.
    const long before = CDecodeOnce::getDecodeCount();
    CObject* root = nullptr;
    ASSERT_EQ(Application->initRootObject(root, CString("SharedData.xml")), 0u);
    EXPECT_EQ(CDecodeOnce::getDecodeCount(), before) << "loading the description decodes nothing";
    const std::vector<std::string> files = namedFiles(*root);
    ASSERT_FALSE(files.empty());

    ::setenv("QUELLAN_TRACE_DECODES", "1", 1);
    ::testing::internal::CaptureStderr();
    askForAll(*root);
    askForAll(*root);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ::unsetenv("QUELLAN_TRACE_DECODES");

    EXPECT_EQ(tracedNames(trace), files) << "every named file once, however often asked";
    EXPECT_EQ(CDecodeOnce::getDecodeCount() - before, long(files.size()));
    root->release();
}

// Palette objects in a tree of their own.
class CFirstUseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
    }
    void TearDown() override { root->release(); }

    CPaletteObject* makePalette(const char* name, const char* file)
    {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("file"))->value.setString(CString(file));
        CPaletteObject* object = nullptr;
        EXPECT_EQ(root->createChild(object, CString("palette"), CString(name), false, &attrs, nullptr), 0u);
        return object;
    }

    CObject* root = nullptr;
};

TEST_F(CFirstUseTest, ThreadsAskingAtOnceShareOneDecode)
{
    embedResource("Test/FirstUse.pal", alarmPalette().bytes());
    CPaletteObject* object = makePalette("shared", "Test/FirstUse.pal");
    const long before = CDecodeOnce::getDecodeCount();
    constexpr int ThreadCount = 8;
    std::latch start(ThreadCount);
    std::vector<CPalette*> seen(ThreadCount, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < ThreadCount; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[size_t(i)] = object->getPalette();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CDecodeOnce::getDecodeCount() - before, 1);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), seen[0]), ThreadCount);
}

TEST_F(CFirstUseTest, ABrokenFileLoadsQuietlyAndIsLoggedAtItsFirstUse)
{
    const std::vector<unsigned char> bytes = alarmPalette().bytes();
    embedResource("Test/FirstUseCut.pal", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 300));
    CLogCapture log;
    CPaletteObject* object = makePalette("broken", "Test/FirstUseCut.pal");
    EXPECT_EQ(log.lines, std::vector<std::string>{}) << "nothing decoded, nothing to report yet";

    EXPECT_EQ(object->getPalette(), nullptr);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].rfind("Premature end of memory resource while reading", 0), 0u) << log.lines[0];
    EXPECT_TRUE(hasLocation(log.lines, "UI/Resources/CPaletteObject", toStdString(object->getFullName())));

    const size_t reported = log.lines.size();
    const long before = CDecodeOnce::getDecodeCount();
    EXPECT_EQ(object->getPalette(), nullptr);
    EXPECT_EQ(log.lines.size(), reported) << "reported once";
    EXPECT_EQ(CDecodeOnce::getDecodeCount(), before) << "not decoded again";
}

} // namespace
} // namespace tul::test
