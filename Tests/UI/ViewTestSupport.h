#pragma once

// Editor trees of views for the view layers' tests: a root object with an
// event dispatcher, the fixture description "Views.xml" loaded below it, and
// the palettes "Default" and "Blue" under the shared object "pal".

#include "../Core/ErrorTestSupport.h"
#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "Resources/PaletteTestSupport.h"
#include "UITestEnvironment.h"
#include "UI/CView.h"
#include "UI/Resources/CPaletteObject.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace tul::test {

// Files the bytes as an embedded resource (a 32-bit length, then the
// content); the block lives as long as the process's resource list.
inline void embedResource(const std::string& name, const std::vector<unsigned char>& bytes)
{
    static std::list<std::vector<unsigned char>> blocks;
    std::vector<unsigned char>& block = blocks.emplace_back(4 + bytes.size());
    const uint32_t size = uint32_t(bytes.size());
    std::memcpy(block.data(), &size, 4);
    std::copy(bytes.begin(), bytes.end(), block.begin() + 4);
    CResourceReader::registerResource(CString(name.c_str()), block.data());
}

// "pal.Default" and "pal.Blue" in the shared tree, made once per process;
// Blue's "Default" colour is tagged 20.
inline void ensureTestPalettes()
{
    if (CObject::SharedObject->findObjectInternal(CString("shared::pal")))
        return;
    CObject* pal = nullptr;
    ASSERT_EQ(errorMessage(CObject::SharedObject->createChild(pal, CString("core:object"), CString("pal"), false,
                                                               nullptr, nullptr)),
              "");
    CPaletteStream blue = alarmPalette();
    blue.colours[0].second = taggedColour(20);
    embedResource("ViewTestDefault.pal", alarmPalette().bytes());
    embedResource("ViewTestBlue.pal", blue.bytes());
    for (const auto& [name, file] : {std::pair{"Default", "ViewTestDefault.pal"}, {"Blue", "ViewTestBlue.pal"}}) {
        CObject::CAttributeMap attrs;
        attrs.insertNode(CString("file"))->value.setString(CString(file));
        CPaletteObject* palette = nullptr;
        ASSERT_EQ(errorMessage(pal->createChild(palette, CString("palette"), CString(name), false, &attrs, nullptr)), "");
        ASSERT_NE(palette->getPalette(), nullptr) << name;
    }
}

class CViewTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureTestPalettes();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        ASSERT_EQ(root->addChild(ui, CString("core:object"), CString("ui"), false), 0u);
        logStart = startupLog().lines.size();
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("Views.xml"), true)), "");
    }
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
