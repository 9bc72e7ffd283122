#pragma once

// The small panels (undo history, update-check date, information list) in
// the product's editor on an instance of the component, in temporary
// preferences folders, with the templates of ControlPanels.xml loaded
// below the editor's "ui".

#include "../Presets/PresetManagerTestSupport.h"

#include <string>
#include <vector>

namespace tul::test {

inline constexpr char PublishedLogTag[] = "test:published-log";

// Notes each change of its "text", "title" and "url" as "text=<value>" and
// the like, in the order the handlers run.
class CPublishedLog : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regAttr(CString("text"), &_attrText);
        handlers.regAttr(CString("title"), &_attrTitle);
        handlers.regAttr(CString("url"), &_attrUrl);
    }
    [[nodiscard]] unsigned long attrText() { return note("text"); }
    [[nodiscard]] unsigned long attrTitle() { return note("title"); }
    [[nodiscard]] unsigned long attrUrl() { return note("url"); }
    TUL_ATTR_THUNK(CPublishedLog, Text)
    TUL_ATTR_THUNK(CPublishedLog, Title)
    TUL_ATTR_THUNK(CPublishedLog, Url)

    std::vector<std::string> notes;

private:
    unsigned long note(const char* name)
    {
        notes.push_back(std::string(name) + "=" + toStdString(getStringAttribute(CString(name), CString::EmptyString)));
        return 0;
    }
};

inline void registerPanelTestClasses()
{
    // Kept to the end of the process, as the start-up's tables are.
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(PublishedLogTag)))
        return;
    ASSERT_EQ(CObject::registerCreator(
                  {PublishedLogTag, &CObject::createBound<CPublishedLog>, &CPublishedLog::registerHandlers}, *tables),
              0u);
}

class CPanelsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerPanelTestClasses();
        ASSERT_EQ(editor.loadError, "");
        ASSERT_EQ(errorMessage(editor.ui->loadXMLData(CString("ControlPanels.xml"), false)), "");
        ticks.tick();
    }
    // A window of the template "test:<name>" below "ui": the object at
    // path inside it, as a T; the first line of the error in error.
    template <class T>
    T* make(const char* name, const char* path, std::string* error = nullptr)
    {
        CObject* made = nullptr;
        const std::string message = errorMessage(editor.ui->createChild(
            made, CString((std::string("test:") + name).c_str()), CString(name), true, nullptr, nullptr));
        if (error)
            *error = message;
        else
            EXPECT_EQ(message, "") << name;
        if (!message.empty() && made) {
            // The window stays half made: gone at once, so nothing of it
            // runs on.
            made->release();
            made = nullptr;
        }
        ticks.tick();
        return made ? dynamic_cast<T*>(made->findObjectInternal(CString(path))) : nullptr;
    }

    CFreshStores stores;
    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor editor{host.unit};
};

} // namespace tul::test
