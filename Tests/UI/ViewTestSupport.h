#pragma once

// Editor trees of views for the view layers' tests: a root object with an
// event dispatcher, an event bridge "ui" on this thread with the fixture
// description "Views.xml" loaded below it (its window shared data first), and
// the test palettes "Default" and "Blue" under the shared object "pal" in
// place of the product's until the test ends.

#include "../Core/ErrorTestSupport.h"
#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "Resources/BrushTestSupport.h"
#include "Resources/ImageTestSupport.h"
#include "Resources/PaletteTestSupport.h"
#include "UITestEnvironment.h"
#include "UI/Views/CView.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CPaletteObject.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

// The shared object's child of that name, made a plain object when the
// product's description has none.
inline CObject* sharedGroup(const char* name)
{
    if (CObject* found = CObject::SharedObject->findObjectInternal(CString("shared::") + CString(name)))
        return found;
    CObject* group = nullptr;
    EXPECT_EQ(errorMessage(CObject::SharedObject->createChild(group, CString("core:object"), CString(name), false,
                                                               nullptr, nullptr)),
              "");
    return group;
}

// The resource objects of the product's description that tests point at
// test files, each put back at the end of the test (its earlier file loaded
// again), so that every test begins with the product's resources whatever
// ran before it in the process; and the sets of test resources already put
// in during the test. A listener of the test run, made at the first use.
class CTestResourceRestorer : public ::testing::EmptyTestEventListener {
public:
    static CTestResourceRestorer& get()
    {
        static CTestResourceRestorer* const restorer = [] {
            auto* made = new CTestResourceRestorer;
            ::testing::UnitTest::GetInstance()->listeners().Append(made); // the run owns it
            return made;
        }();
        return *restorer;
    }
    // True the first time the test asks for the set of that name.
    bool firstInTest(const std::string& set) { return putIn.insert(set).second; }
    // The object's file before the test's first change of it.
    void remember(CObject* object)
    {
        for (const auto& entry : changed)
            if (entry.first == object)
                return;
        changed.emplace_back(object, object->getStringAttribute(CString("file"), CString::EmptyString));
    }
    // After the test's fixture is gone, and with it every tree that used
    // the test's resources.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (auto entry = changed.rbegin(); entry != changed.rend(); ++entry)
            EXPECT_EQ(errorMessage(entry->first->setAttribute(CString("file"), entry->second, true)), "");
        changed.clear();
        putIn.clear();
    }

private:
    std::vector<std::pair<CObject*, CString>> changed;
    std::set<std::string> putIn;
};

// Points the resource object name of group at file: an object of the
// product's description loads it in place of its own resource until the
// test ends, any other is made with the tag.
template <typename T>
T* testResourceObject(CObject* group, const char* tag, const char* name, const char* file)
{
    auto* existing = dynamic_cast<T*>(group->findObjectInternal(CString(".") + CString(name)));
    if (existing) {
        CTestResourceRestorer::get().remember(existing);
        EXPECT_EQ(errorMessage(existing->setAttribute(CString("file"), CString(file), true)), "") << name;
        return existing;
    }
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("file"))->value.setString(CString(file));
    T* created = nullptr;
    EXPECT_EQ(errorMessage(group->createChild(created, CString(tag), CString(name), false, &attrs, nullptr)), "");
    return created;
}

// "pal.Default" and "pal.Blue" in the shared tree hold the test palettes
// from the test's first call on (a resource that the test puts in later
// stays); Blue's "Default" colour is tagged 20.
inline void ensureTestPalettes()
{
    if (!CTestResourceRestorer::get().firstInTest("palettes"))
        return;
    static const bool embedded = [] {
        CPaletteStream blue = alarmPalette();
        blue.colours[0].second = taggedColour(20);
        static_cast<void>(embedResource("ViewTestDefault.pal", alarmPalette().bytes()));
        static_cast<void>(embedResource("ViewTestBlue.pal", blue.bytes()));
        return true;
    }();
    static_cast<void>(embedded);
    CObject* pal = sharedGroup("pal");
    ASSERT_NE(pal, nullptr);
    for (const auto& [name, file] : {std::pair{"Default", "ViewTestDefault.pal"}, {"Blue", "ViewTestBlue.pal"}}) {
        auto* palette = testResourceObject<CPaletteObject>(pal, "palette", name, file);
        ASSERT_NE(palette, nullptr) << name;
        ASSERT_NE(palette->getPalette(), nullptr) << name;
    }
}

// "bs.brushes" (the product's widths 0, 1.48 and 2.96) and "bs.even" (0.5
// and 1.5, equally near to a width of 1) in the shared tree from the
// test's first call on.
inline void ensureTestBrushSets()
{
    if (!CTestResourceRestorer::get().firstInTest("brush sets"))
        return;
    static const bool embedded = [] {
        CImageScaler scaler;
        CBrushSet even;
        for (const double width : {0.5, 1.5}) {
            auto* brush = new CBrush;
            brush->compile(&scaler, width, BrushOversampling, ProductSubPixelBits);
            even.addBrush(brush);
        }
        static const Bytes evenBytes = storeBrushSet(even);
        static_cast<void>(embedResource("ViewTestBrushes.bs", productBrushSetBytes()));
        static_cast<void>(embedResource("ViewTestEven.bs", evenBytes));
        return true;
    }();
    static_cast<void>(embedded);
    CObject* bs = sharedGroup("bs");
    ASSERT_NE(bs, nullptr);
    for (const auto& [name, file] : {std::pair{"brushes", "ViewTestBrushes.bs"}, {"even", "ViewTestEven.bs"}}) {
        auto* set = testResourceObject<CBrushSetObject>(bs, "brushset", name, file);
        ASSERT_NE(set, nullptr) << name;
        ASSERT_NE(set->getBrushSet(), nullptr) << name;
    }
}

class CViewTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureTestPalettes();
        ensureTestBrushSets();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        ASSERT_EQ(root->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false), 0u);
        logStart = startupLog().lines.size();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString(descriptionName()), true)), "");
    }
    // The fixture description loaded below "ui".
    virtual const char* descriptionName() const { return "Views.xml"; }
    void TearDown() override
    {
        if (root)
            root->release();
    }

    CView* view(const char* path) const
    {
        auto* found = dynamic_cast<CView*>(ui->findObjectInternal(CString(".") + CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    // The log lines written since the fixture began to load.
    std::vector<std::string> logSinceLoad() const
    {
        const auto& lines = startupLog().lines;
        return {lines.begin() + std::ptrdiff_t(logStart), lines.end()};
    }

    CObject* root = nullptr;
    CObject* ui = nullptr;
    size_t logStart = 0;
};

} // namespace tul::test
