/*
 * Checks how a doubler copies its own "value" attribute into a named attribute of other objects.
 * Each test builds a doubler below the fixture's root with its target paths and attribute name,
 * calls init, and then writes the value. The order matters, because a value written before init
 * reaches no target. Probes log their handler runs in a shared journal, which shows the order of
 * the copies.
 */
#include "CObjectTestSupport.h"

#include "Core/CAttrDoubler.h"

using namespace tul;
using namespace tul::test;

namespace {

class CAttrDoublerTest : public CTreeTest {
protected:
    // A doubler below the root with the given targets and attribute; not
    // initialised yet.
    CAttrDoubler* addDoubler(const char* targets, const char* attribute = "width")
    {
        auto* doubler = dynamic_cast<CAttrDoubler*>(add(root, "doubler", "core:attr-doubler"));
        EXPECT_NE(doubler, nullptr);
        EXPECT_EQ(doubler->setAttribute(CString("target"), CString(targets), false), 0u);
        EXPECT_EQ(doubler->setAttribute(CString("attr"), CString(attribute), false), 0u);
        return doubler;
    }
    std::string widthOf(const CObject* object) { return toStdString(object->getStringAttribute(CString("width"))); }
};

} // namespace

TEST_F(CAttrDoublerTest, ValueReachesEveryTargetInOrderWithItsHandlerRun)
{
    CProbe* first = addProbe(root, "a");
    CProbe* second = addProbe(root, "b");
    // Two blanks between the paths count as one.
    CAttrDoubler* doubler = addDoubler("^a  ^b");
    ASSERT_EQ(doubler->init(), 0u);
    // Drops what the setup logged, so that the comparison below sees only runs caused by writing
    // the value.
    probeJournal().clear();

    ASSERT_EQ(doubler->setAttribute(CString("value"), CString("120"), true), 0u);

    EXPECT_EQ(widthOf(first), "120");
    EXPECT_EQ(widthOf(second), "120");
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"width:a", "width:b"}));
}

TEST_F(CAttrDoublerTest, ValueBeforeInitialisationCopiesNothing)
{
    CProbe* target = addProbe(root, "a");
    CAttrDoubler* doubler = addDoubler("^a");
    ASSERT_EQ(doubler->setAttribute(CString("value"), CString("120"), true), 0u);
    // Null means that the target has no such attribute at all, not merely an empty one.
    EXPECT_EQ(target->findAttribute(CString("width")), nullptr);
}

TEST_F(CAttrDoublerTest, InitialisationFailsWithoutTargetsOrOnAMissingOne)
{
    EXPECT_EQ(errorMessage(addDoubler("")->init()), "No target objects specified.");
    root->getChild(0)->release();

    addProbe(root, "a");
    CAttrDoubler* doubler = addDoubler("^a ^nowhere");
    const unsigned long error = doubler->init();
    ASSERT_NE(error, 0u);
    const std::string location = toStdString(errorInfo(error)->getLine(1));
    EXPECT_EQ(errorMessage(error), "Target object '^nowhere' not found.");
    // A backward search from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(location.rfind("Core/CAttrDoubler(", 0), 0u);
    EXPECT_NE(location.find("// doubler"), std::string::npos);
}

// The doubler writes the very attribute that triggers its copying. Without a stop this would
// recurse endlessly, so returning at all is part of the check.
TEST_F(CAttrDoublerTest, DoublerThatTargetsItsOwnValueStops)
{
    CAttrDoubler* doubler = addDoubler(".", "value");
    ASSERT_EQ(doubler->init(), 0u);
    ASSERT_EQ(doubler->setAttribute(CString("value"), CString("5"), true), 0u);
    EXPECT_EQ(toStdString(doubler->getStringAttribute(CString("value"))), "5");
}
