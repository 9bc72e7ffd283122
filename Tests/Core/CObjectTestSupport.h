#pragma once

// Shared fixtures of the object-model tests: a console that captures the log,
// a probe class whose attribute handlers record their calls, and a fixture
// with a shared root and a tree of its own.

#include "Core/CConsole.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "ErrorTestSupport.h"
#include "Core/CoreClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tul::test {

inline bool failed(unsigned long error) { return isError(error); }

// Captures every logged line while it lives.
class CLogCapture : public CConsole {
public:
    CLogCapture() : previous(CConsole::Console) { CConsole::Console = this; }
    ~CLogCapture() override { CConsole::Console = previous; }
    void echo(const CString& line) override { lines.push_back(toStdString(line)); }

    std::vector<std::string> lines;

private:
    CConsole* previous;
};

// Records what happens to objects of the probe class, in order.
inline std::vector<std::string>& probeJournal()
{
    static std::vector<std::string> journal;
    return journal;
}

// A class with attribute handlers: "title", "width", "x" registered twice and
// "broken", whose handler fails. Handlers append "<handler>:<name>" to the
// journal; the destructor appends "~<name>".
class CProbe : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regAttr(CString("width"), &_attrWidth);
        handlers.regAttr(CString("title"), &_attrTitle);
        handlers.regAttr(CString("x"), &_attrFirstX);
        handlers.regAttr(CString("x"), &_attrSecondX);
        handlers.regAttr(CString("broken"), &_attrBroken);
    }
    ~CProbe() override { note("~"); }

    [[nodiscard]] unsigned long attrWidth() { return note("width"); }
    [[nodiscard]] unsigned long attrTitle() { return note("title=" + toStdString(getStringAttribute(CString("title")))); }
    [[nodiscard]] unsigned long attrFirstX() { return note("firstX"); }
    [[nodiscard]] unsigned long attrSecondX() { return note("secondX"); }
    [[nodiscard]] unsigned long attrBroken()
    {
        note("broken");
        return TUL_NEW_ERROR(getFullName(), "@tulstr_CProbe_attrBroken_Failed Broken handler.");
    }
    TUL_ATTR_THUNK(CProbe, Width)
    TUL_ATTR_THUNK(CProbe, Title)
    TUL_ATTR_THUNK(CProbe, FirstX)
    TUL_ATTR_THUNK(CProbe, SecondX)
    TUL_ATTR_THUNK(CProbe, Broken)

private:
    // Always 0, so that a handler can end with it.
    unsigned long note(const std::string& what)
    {
        const CAttribute* name = findAttribute(CString("name"));
        probeJournal().push_back(what + ":" + (name ? toStdString(*name->getString()) : std::string()));
        return 0;
    }
};

inline constexpr char ProbeTag[] = "test:probe";

// Registers this folder's classes and the probe class once per process; the
// tables live as long as the process, as the start-up's do.
inline void registerTestClasses()
{
    static CObjectHandlersList tables;
    if (CObject::Creators->findNode(CString(ProbeTag)))
        return;
    CObjectClassList classes;
    registerCoreClasses(classes);
    classes.add(ProbeTag, &CObject::createBound<CProbe>, &CProbe::registerHandlers);
    ASSERT_EQ(CObject::registerClasses(classes, tables), 0u);
}

// A shared root (so that initialised objects are not read-only) and a tree
// root with a notify server of its own, released after each test.
class CTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestClasses();
        probeJournal().clear();
        shared = new CObject;
        shared->initRoot();
        shared->setNotifyServer(nullptr);
        CObject::SharedObject = shared;
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
    }
    void TearDown() override
    {
        root->release();
        CObject::SharedObject = nullptr;
        shared->release();
    }

    // A child that fails the test when it cannot be added.
    CObject* add(CObject* parent, const char* name, const char* tag = "core:object")
    {
        CObject* child = nullptr;
        const unsigned long error = parent->addChild(child, CString(tag), CString(name), false);
        EXPECT_EQ(error, 0u) << errorMessage(error);
        return child;
    }
    CProbe* addProbe(CObject* parent, const char* name)
    {
        return dynamic_cast<CProbe*>(add(parent, name, ProbeTag));
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
};

} // namespace tul::test
