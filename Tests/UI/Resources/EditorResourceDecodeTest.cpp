// The editor's resources are decoded on their first use, once per process:
// loading a description that declares them decodes nothing.

#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CDecodeOnce.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include "../UITestEnvironment.h"
#include "Core/CApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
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

} // namespace
} // namespace tul::test
