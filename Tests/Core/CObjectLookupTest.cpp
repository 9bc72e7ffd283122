/*
 * Checks typed lookup by path and by attribute, and typed child creation, against a tree loaded
 * from a description. Besides the error text, the tests pin down what a failed call leaves in the
 * caller's pointer: an object of the wrong class sets it to null, while a path that names nothing
 * leaves it as it was. Failed creation must also leave no child behind.
 */
#include "DescriptionTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

// "Loader.xml" loaded into "target", a child of the tree root (see
// CObjectXMLTest.cpp): target.settings is a plain object, target.probe a
// CProbe, target.outer.middle a CJournal, and target defines the run-time
// templates "panel" (a CProbe) and "panel#1". The shared root holds
// "project".
class CObjectLookup : public CTreeTest {
protected:
    void SetUp() override
    {
        CTreeTest::SetUp();
        // Has to come before the load, which creates objects of these classes.
        registerDescriptionTestClasses();
        target = add(root, "target");
        ASSERT_EQ(target->loadXMLData(CString("Loader.xml"), false), 0u);
        add(shared, "project");
        middle = target->findObjectInternal(CString(".outer.middle"));
        ASSERT_NE(middle, nullptr);
    }

    CObject* target = nullptr;
    CObject* middle = nullptr;
};

// The out-value a lookup leaves: the object found, or what it held before.
enum class Out { Found, Null, Kept };

} // namespace

TEST_F(CObjectLookup, FindObjectCheckedNamesThePathAndItsFullName)
{
    // Paths start at target.outer.middle. In "^^probe" the first "^" reaches target.outer and the
    // second target, which gives target.probe. "^^^^^" climbs past the root, so its full name is
    // empty.
    const struct {
        const char* path;
        const char* message;
        Out out;
    } cases[] = {
        {"^^probe", "", Out::Found},
        {"/target.probe", "", Out::Found},
        {"^^settings", "Incompatible type of object '^^settings' ('target.settings')", Out::Null},
        {"shared::project", "Incompatible type of object 'shared::project' ('project')", Out::Null},
        {"^^nothing.deeper", "Unable to find object '^^nothing.deeper' ('target.nothing.deeper')", Out::Kept},
        {"^^^^^", "Unable to find object '^^^^^' ('')", Out::Kept},
        {"", "Unable to find object '' ('')", Out::Kept},
    };
    CObject* probe = target->findObjectInternal(CString(".probe"));
    // A valid probe that no path in the table names, so a kept pointer can be told from both a
    // cleared one and a found one.
    CProbe* decoy = addProbe(root, "decoy");
    for (const auto& c : cases) {
        cptr<CProbe*> out(decoy);
        EXPECT_EQ(errorMessage(middle->findObjectChecked(out, CString(c.path))), c.message) << c.path;
        const CObject* expected = c.out == Out::Found ? probe : c.out == Out::Null ? nullptr : decoy;
        EXPECT_EQ(out.get(), expected) << c.path;
    }
}

TEST_F(CObjectLookup, FindObjectByAttrNamesTheAttributeThePathAndItsFullName)
{
    const struct {
        const char* value; // null: the attribute is missing
        // Decides only whether a missing or empty value is an error. A path that names nothing
        // fails even when this is false, as "^gone" shows.
        bool required;
        const char* message;
        Out out;
    } cases[] = {
        {"^^^probe", true, "", Out::Found},
        {nullptr, false, "", Out::Null},
        {"", false, "", Out::Null},
        {nullptr, true, "Object name attribute 'partner' cannot be empty.", Out::Null},
        {"", true, "Object name attribute 'partner' cannot be empty.", Out::Null},
        {"^gone", false,
         "Name attribute 'partner' refers to a non-existent object '^gone' ('target.outer.middle.gone')",
         Out::Kept},
        {"^^^settings", true,
         "Name attribute 'partner' refers to object '^^^settings' ('target.settings') of incompatible type.",
         Out::Null},
    };
    CObject* probe = target->findObjectInternal(CString(".probe"));
    CProbe* decoy = addProbe(root, "decoy");
    for (const auto& c : cases) {
        // A new child for each case, so no value is left from the case before. It sits one level
        // below middle, so its paths need one "^" more: "^^^probe" goes by middle and outer to
        // target.
        CObject* holder = add(middle, "holder");
        if (c.value) {
            ASSERT_EQ(holder->setAttribute(CString("partner"), CString(c.value), true), 0u);
        }
        cptr<CProbe*> out(decoy);
        // Starts after the attribute is set, so it holds only what the lookup logs.
        CLogCapture log;
        const std::string message = errorMessage(holder->findObjectByAttr(out, CString("partner"), c.required));
        EXPECT_EQ(message, c.message) << (c.value ? c.value : "(missing)");
        const CObject* expected = c.out == Out::Found ? probe : c.out == Out::Null ? nullptr : decoy;
        EXPECT_EQ(out.get(), expected) << (c.value ? c.value : "(missing)");
        // A missing attribute is read once, and logged once.
        const std::vector<std::string> logged =
            c.value ? std::vector<std::string>{}
                    : std::vector<std::string>{"attr not found: partner (string) // target.outer.middle.holder"};
        EXPECT_EQ(log.lines, logged);
        // Frees the name "holder", which the expected log line of a later case contains.
        holder->release();
    }
}

TEST_F(CObjectLookup, CreateChildRefusesMissingTemplatesAndWrongClasses)
{
    // Compared after both refused calls, so a child left by either of them would show.
    const int children = target->getChildCount();

    cptr<CJournal*> journal;
    // The template "panel" makes a CProbe, which cannot go into a CJournal pointer. The call
    // fails, and no child "p" remains under target.
    EXPECT_EQ(errorMessage(target->createChild(journal, CString("panel"), CString("p"), false, nullptr, nullptr)),
              "Object of invalid class created (child tag 'panel', child name 'p').");
    EXPECT_EQ(journal.get(), nullptr);
    EXPECT_EQ(target->getNamedChild(CString("p")), nullptr);

    cptr<CObject*> object;
    // The true flag demands a run-time template, so a tag that names none is refused.
    EXPECT_EQ(errorMessage(target->createChild(object, CString("window"), CString("w"), true, nullptr, nullptr)),
              "Run-time template 'window' does not exist.");
    EXPECT_EQ(target->getChildCount(), children);

    // Without the flag a tag that names no template is made by its class.
    cptr<CJournal*> made;
    ASSERT_EQ(target->createChild(made, CString(JournalTag), CString("j"), false, nullptr, nullptr), 0u);
    EXPECT_EQ(made->getState(), 3);
    EXPECT_EQ(made->getTemplateSource(), nullptr);
}
