#include "CObjectTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

// root (title "root title")
//   ui (title "ui title", window-full-name "ui.win")
//     main (holds "flag" = "true" and "x-literal" = "{x")
//     win (title-message "hello")
// shared root
//   project (app-name "Quellan")
class CObjectSubstitution : public CTreeTest {
protected:
    void SetUp() override
    {
        CTreeTest::SetUp();
        set(root, "title", "root title");
        ui = add(root, "ui");
        set(ui, "title", "ui title");
        set(ui, "window-full-name", "ui.win");
        main = add(ui, "main");
        set(main, "flag", "true");
        win = add(ui, "win");
        set(win, "title-message", "hello");
        set(add(shared, "project"), "app-name", "Quellan");
    }

    void set(CObject* object, const char* name, const char* value)
    {
        const unsigned long error = object->setAttribute(CString(name), CString(value), true);
        EXPECT_EQ(error, 0u) << errorMessage(error);
    }
    std::string get(const CObject* object, const char* name)
    {
        return toStdString(object->getStringAttribute(CString(name)));
    }
    // What a fresh attribute of main stores for the given text.
    std::string stored(const char* value)
    {
        set(main, "probe-value", value);
        return get(main, "probe-value");
    }

    CObject* ui = nullptr;
    CObject* main = nullptr;
    CObject* win = nullptr;
};

} // namespace

TEST_F(CObjectSubstitution, ReferencesExpandAsTheyAreStored)
{
    const struct {
        const char* value;
        const char* stored;
    } cases[] = {
        {"{full-name}", "ui.main"},
        {"{/^?false}", "false"},            // no blank: the path names no object
        {"{x}.main", ".main"},              // no x anywhere
        {"{x?fallback}", "fallback"},
        {"<{title}>", "<ui title>"},        // nearest ancestor's
        {"{/^ title}", "ui title"},
        {"{/^^ title}", "root title"},
        {"{@/^ flag?none}", "none"},        // the parent only
        {"{@flag}", "true"},
        {"{/shared::project app-name}", "Quellan"},
        {"{/{window-full-name} title-message}", "hello"},
        {"a{b", "a{b"},
        {"{a}{", "{a}{"},
        {"{a}{b", "{a}{b"},                 // the last "{" is unmatched: nothing expands
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stored(c.value), c.stored) << c.value;
}

TEST_F(CObjectSubstitution, EmptySpecifierReadsTheAttributeBeingSet)
{
    // Not held yet: inherited from the nearest ancestor, then its own value.
    set(main, "title", "{?}");
    EXPECT_EQ(get(main, "title"), "ui title");
    set(main, "title", "[{}]");
    EXPECT_EQ(get(main, "title"), "[ui title]");
    set(main, "missing", "{?}");
    EXPECT_EQ(get(main, "missing"), "");

    // "@" looks at this object only.
    set(main, "shown", "{@?false}");
    EXPECT_EQ(get(main, "shown"), "false");
    set(main, "shown", "true");
    set(main, "shown", "{@?false}");
    EXPECT_EQ(get(main, "shown"), "true");
}

TEST_F(CObjectSubstitution, FollowerTracksSchemeAndRunsItsHandlerOncePerChange)
{
    CProbe* child = addProbe(ui, "child");
    set(child, "title", "{*/^ title}");
    EXPECT_EQ(get(child, "title"), "ui title");
    probeJournal().clear();

    set(ui, "title", "second");
    EXPECT_EQ(get(child, "title"), "second");
    set(ui, "title", "third");
    EXPECT_EQ(get(child, "title"), "third");
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"title=second:child", "title=third:child"}));

    // Other attributes of the scheme are not followed.
    set(ui, "width", "4");
    EXPECT_EQ(child->findAttribute(CString("width")), nullptr);
}

TEST_F(CObjectSubstitution, SurroundingTextSurvivesOnlyTheFirstSetting)
{
    set(main, "caption", "Hi {*/^ title}");
    EXPECT_EQ(get(main, "caption"), "Hi ui title");
    set(ui, "title", "new");
    EXPECT_EQ(get(main, "caption"), "new");
}

TEST_F(CObjectSubstitution, SchemeAttributeMayDifferInName)
{
    set(main, "opacity", "{*/^ tick-opacity}");
    EXPECT_EQ(get(main, "opacity"), "");
    set(ui, "tick-opacity", "0.5");
    EXPECT_EQ(get(main, "opacity"), "0.5");
    EXPECT_EQ(main->findAttribute(CString("tick-opacity")), nullptr);
}

TEST_F(CObjectSubstitution, PlainSchemeWordNamesLowestNumberedChildUpTheTree)
{
    CObject* palette = add(root, "palette");
    add(root, "palette");
    set(palette, "colour", "red");
    set(main, "colour", "{*palette colour}");
    EXPECT_EQ(get(main, "colour"), "red");
    set(palette, "colour", "blue");
    EXPECT_EQ(get(main, "colour"), "blue");
}

TEST_F(CObjectSubstitution, RefusedSchemeReferencesGiveEmptyTextAndBindNothing)
{
    set(ui, "scheme", "dark");
    const char* refused[] = {"{*x}", "{*/^}", "{*/nowhere title}", "{*/. title}", "{*/^ scheme}"};
    for (const char* value : refused)
        EXPECT_EQ(stored(value), "") << value;

    set(ui, "title", "changed");
    EXPECT_EQ(main->findAttribute(CString("title")), nullptr);
    // "{*/^ scheme}" bound although it gave no text: a later write passes on.
    set(ui, "scheme", "light");
    EXPECT_EQ(get(main, "probe-value"), "light");
}

TEST_F(CObjectSubstitution, ReleasingEitherSideDissolvesTheLink)
{
    CObject* scheme = add(root, "scheme-holder");
    CObject* follower = add(ui, "follower");
    set(follower, "title", "{*/scheme-holder title}");
    follower->release();
    set(scheme, "title", "after follower");

    CObject* second = add(ui, "second");
    set(second, "title", "{*/scheme-holder title}");
    scheme->release();
    // The follower outlives its scheme and is released safely later.
    set(second, "title", "own");
    EXPECT_EQ(get(second, "title"), "own");
}

TEST_F(CObjectSubstitution, SelfReproducingTextStopsWithALogLine)
{
    // Both are stored as they stand ("{x}{y" ends in an unmatched "{").
    set(main, "x", "{x}{y");
    set(main, "y", "}");
    // "{x}}" becomes "{x}{y}", which becomes "{x}}" again, and so on.
    CLogCapture log;
    set(main, "loop", "{x}}");
    // After an even number of replacements the text is back where it began.
    EXPECT_EQ(get(main, "loop"), "{x}}");
    EXPECT_EQ(log.lines, std::vector<std::string>{"attr substitution stopped after 256 replacements: loop // ui.main"});
}

TEST_F(CObjectSubstitution, FollowersThatFollowEachOtherStopWithALogLine)
{
    CObject* first = add(root, "first");
    CObject* second = add(root, "second");
    CObject* third = add(root, "third");
    // first follows second and third, and both follow first: every write of
    // first's title goes around two cycles, so each step branches in two.
    set(first, "title", "{*/second title}");
    set(first, "title", "{*/third title}");
    set(second, "title", "{*/first title}");
    set(third, "title", "{*/first title}");

    CLogCapture log;
    set(first, "title", "looped");
    EXPECT_EQ(get(second, "title"), "looped");
    EXPECT_EQ(get(third, "title"), "looped");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].rfind("scheme update stopped", 0), 0u);
}

TEST_F(CObjectSubstitution, ProcessSchemeAttributeCopiesAndBinds)
{
    CObject* scheme = add(root, "look");
    set(scheme, "colour", "red");
    set(scheme, "size", "3");

    CObject* all = add(ui, "all");
    ASSERT_EQ(all->processSchemeAttribute(CString("/look"), true), 0u);
    EXPECT_EQ(get(all, "colour"), "red");
    EXPECT_EQ(get(all, "size"), "3");

    CObject* listed = add(ui, "listed");
    ASSERT_EQ(listed->processSchemeAttribute(CString("/look colour=tint absent ="), true), 0u);
    EXPECT_EQ(get(listed, "tint"), "red");
    EXPECT_EQ(listed->findAttribute(CString("colour")), nullptr);

    set(scheme, "colour", "green");
    set(scheme, "absent", "now");
    EXPECT_EQ(get(all, "colour"), "green");
    EXPECT_EQ(get(listed, "tint"), "green");
    EXPECT_EQ(get(listed, "absent"), "now");

    EXPECT_EQ(errorMessage(listed->processSchemeAttribute(CString("/ui.listed"), true)),
              "Circular scheme '/ui.listed' reference.");
    EXPECT_EQ(listed->processSchemeAttribute(CString("/nowhere"), true), 0u);
}
