/*
 * Checks how path text is resolved to an object, turned into a full name, or read from an
 * attribute, mostly starting from a.b.c. Finding needs the object to exist, while building a name
 * does not. The name "d" occurs at three depths, so the full name of a result shows which parent
 * the path went through. The last test covers ancestry, which is decided on whole name parts.
 */
#include "CObjectTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

// root
//   a
//     b
//       c
//         d
//       d
//     d
//   e
// shared root
//   project
class CObjectPaths : public CTreeTest {
protected:
    void SetUp() override
    {
        CTreeTest::SetUp();
        a = add(root, "a");
        b = add(a, "b");
        c = add(b, "c");
        add(c, "d");
        add(b, "d");
        add(a, "d");
        add(root, "e");
        project = add(shared, "project");
    }

    // Gives "(none)" for null, so that a failed lookup cannot be mistaken for the root, whose full
    // name is empty.
    std::string found(const CObject* from, const char* path)
    {
        const CObject* object = from->findObjectInternal(CString(path));
        return object ? toStdString(object->getFullName()) : std::string("(none)");
    }

    CObject* a = nullptr;
    CObject* b = nullptr;
    CObject* c = nullptr;
    CObject* project = nullptr;
};

} // namespace

TEST_F(CObjectPaths, PathsResolveFromObjectRootOrSharedRoot)
{
    // From a.b.c a leading "." stays at the object, each "^" goes up one level, and other paths
    // start at the root. So "^^d" climbs to a and finds a.d, while "a.e" finds nothing, as e is
    // not under a. Text before "/" is ignored: "abc/e" gives e. ".." is still a.b.c and not its
    // parent.
    const struct {
        const char* path;
        const char* fullName;
    } cases[] = {
        {".d", "a.b.c.d"},
        {"^", "a.b"},
        {"^.d", "a.b.d"},
        {"^d", "a.b.d"},
        {"^^d", "a.d"},
        {"^^", "a"},
        {"^.", "a.b"},
        {".", "a.b.c"},
        {"..", "a.b.c"},
        {"a.e", "(none)"},
        {"e", "e"},
        {"a.b.d", "a.b.d"},
        {"/a", "a"},
        {"abc/e", "e"},
        {"a.b.c/e", "e"},
        {"shared::project", "project"},
        {"shared::", "(none)"},
        {"", "(none)"},
        {"/", "(none)"},
        {"a.", "(none)"},
        {"^^^^", "(none)"},
        {"a.zz", "(none)"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(found(c, testCase.path), testCase.fullName) << testCase.path;
    // Compares the objects themselves, as the full name "project" does not tell which root the
    // object belongs to.
    EXPECT_EQ(c->findObjectInternal(CString("shared::project")), project);
    EXPECT_EQ(c->findObjectInternal(CString("^")), b);
}

TEST_F(CObjectPaths, SharedPathFindsNothingWithoutSharedRoot)
{
    // This pointer is static and outlives the test, so it is restored below. The checks between
    // use EXPECT, which carries on after a failure; an ASSERT could return before the restore.
    CObject::SharedObject = nullptr;
    EXPECT_EQ(c->findObjectInternal(CString("shared::project")), nullptr);
    EXPECT_EQ(toStdString(c->buildObjectName(CString("shared::project"))), "");
    CObject::SharedObject = shared;
}

TEST_F(CObjectPaths, BuildObjectNameNamesWhatAPathWouldReach)
{
    // The last parts need not exist: "a.zz.yy" comes back unchanged and ".new" becomes a.b.c.new.
    // The result is empty when the path climbs above the root, as the fourth "^" does from a.b.c,
    // or ends in a dot.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"^", "a.b"},
        {"^d", "a.b.d"},
        {".new", "a.b.c.new"},
        {"a.zz.yy", "a.zz.yy"},
        {"a.b.zz.yy", "a.b.zz.yy"},
        {"zz", "zz"},
        {"shared::project", "project"},
        {"^^^^", ""},
        {"a.", ""},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(toStdString(c->buildObjectName(CString(testCase.path))), testCase.name) << testCase.path;
    EXPECT_EQ(toStdString(root->buildObjectName(CString("^"))), "");

    CString expanded("stale");
    c->expandObjectName(CString("^d"), expanded);
    EXPECT_EQ(toStdString(expanded), "a.b.d");
    // Unlike buildObjectName, this needs the object to exist. There is no a.b.zz, so the "a.b.d"
    // from the call before is replaced by empty text.
    c->expandObjectName(CString("^zz"), expanded);
    EXPECT_EQ(toStdString(expanded), "");
}

TEST_F(CObjectPaths, FindObjectCheckedGivesTypedObjectOrError)
{
    cptr<CObject*> object;
    ASSERT_EQ(c->findObjectChecked(object, CString("^d")), 0u);
    EXPECT_EQ(toStdString(object->getFullName()), "a.b.d");

    cptr<CObject*> untouched(a);
    EXPECT_EQ(errorMessage(c->findObjectChecked(untouched, CString("^zz.yy"))),
              "Unable to find object '^zz.yy' ('a.b.zz.yy')");
    EXPECT_EQ(untouched.get(), a);

    cptr<CProbe*> probe(nullptr);
    // a.b.d exists but is a plain object, so the error is about its type and not about a missing
    // object.
    EXPECT_EQ(errorMessage(c->findObjectChecked(probe, CString("^d"))), "Incompatible type of object '^d' ('a.b.d')");
    EXPECT_EQ(probe.get(), nullptr);

    const CObject* constObject = c;
    cptr<const CObject*> viewed;
    ASSERT_EQ(constObject->findObjectChecked(viewed, CString("/e")), 0u);
    EXPECT_EQ(toStdString(viewed->getFullName()), "e");
}

TEST_F(CObjectPaths, FindObjectByAttrReadsThePathFromAnAttribute)
{
    // Set to a before the failing lookups, to show which of them clear the pointer and which leave
    // it alone.
    cptr<CObject*> object(a);
    {
        CLogCapture log;
        EXPECT_EQ(c->findObjectByAttr(object, CString("target"), false), 0u);
        EXPECT_EQ(object.get(), nullptr);
        EXPECT_EQ(log.lines, std::vector<std::string>{"attr not found: target (string) // a.b.c"});
    }

    ASSERT_EQ(c->setAttribute(CString("target"), CString(""), true), 0u);
    object = a;
    EXPECT_EQ(errorMessage(c->findObjectByAttr(object, CString("target"), true)),
              "Object name attribute 'target' cannot be empty.");
    EXPECT_EQ(object.get(), nullptr);

    ASSERT_EQ(c->setAttribute(CString("target"), CString("^nothing"), true), 0u);
    object = a;
    // The value is not empty but names nothing, so unlike the empty value above it leaves the
    // pointer at a.
    EXPECT_EQ(errorMessage(c->findObjectByAttr(object, CString("target"), true)),
              "Name attribute 'target' refers to a non-existent object '^nothing' ('a.b.nothing')");
    EXPECT_EQ(object.get(), a);

    ASSERT_EQ(c->setAttribute(CString("target"), CString("shared::project"), true), 0u);
    ASSERT_EQ(c->findObjectByAttr(object, CString("target"), true), 0u);
    EXPECT_EQ(object.get(), project);

    cptr<CProbe*> probe;
    EXPECT_EQ(errorMessage(c->findObjectByAttr(probe, CString("target"), true)),
              "Name attribute 'target' refers to object 'shared::project' ('project') of incompatible type.");
}

TEST_F(CObjectPaths, DescendsFromComparesFullNames)
{
    // Its name starts with "a" but it is a sibling of a, so a bare text prefix must not count as
    // descent.
    CObject* ab = add(root, "ab");
    EXPECT_TRUE(c->descendsFrom(CString("a.b")));
    EXPECT_TRUE(c->descendsFrom(CString("")));
    // An object does not descend from itself; only the OrEqual form accepts its own name.
    EXPECT_FALSE(b->descendsFrom(CString("a.b")));
    EXPECT_FALSE(ab->descendsFrom(CString("a")));
    EXPECT_TRUE(b->descendsFromOrEqual(CString("a.b")));
    EXPECT_TRUE(b->descendsFromOrEqual(CString("")));
    EXPECT_FALSE(ab->descendsFromOrEqual(CString("a")));
}
