/*
 * Checks how objects in a tree store named attributes, turn them into other forms when read, and
 * run handlers when they are written. The last argument of a write decides whether handlers run at
 * once or stay pending until a later update such as initAttrs(). Probe handlers leave their calls
 * in probeJournal(), so tests can compare number and order. Text with braces refers to another
 * attribute and is replaced by its value.
 */
#include "CObjectTestSupport.h"

using namespace tul;
using namespace tul::test;

namespace {

using CObjectAttributes = CTreeTest;

} // namespace

TEST_F(CObjectAttributes, MissingAttributeLogsOneLinePerRead)
{
    CObject* main = add(add(root, "ui"), "main");
    CLogCapture log;
    EXPECT_EQ(main->getIntAttribute(CString("width"), 7), 7);
    EXPECT_EQ(main->getBoolAttribute(CString("shown"), true), true);
    EXPECT_EQ(main->getDoubleAttribute(CString("gain"), 0.5), 0.5);
    // Without a default the result is an empty text; the log line is the same with or without one.
    EXPECT_TRUE(main->getStringAttribute(CString("title")).isEmpty());
    EXPECT_EQ(toStdString(main->getStringAttribute(CString("title"), CString("def"))), "def");
    EXPECT_EQ(main->getPointerAttribute(CString("handle"), nullptr), nullptr);
    // A root's full name is empty: no " // " part.
    EXPECT_EQ(root->getIntAttribute(CString("width"), 0), 0);

    const std::vector<std::string> expected = {
        "attr not found: width (int) // ui.main",  "attr not found: shown (bool) // ui.main",
        "attr not found: gain (double) // ui.main", "attr not found: title (string) // ui.main",
        "attr not found: title (string) // ui.main", "attr not found: handle (pointer) // ui.main",
        "attr not found: width (int)",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST_F(CObjectAttributes, FormWithoutConversionGivesTheDefaultSilently)
{
    CObject* object = add(root, "o");
    int anything = 0;
    ASSERT_EQ(object->setAttribute(CString("hex"), CString("0x1F"), true), 0u);
    ASSERT_EQ(object->setAttribute(CString("handle"), static_cast<void*>(&anything), true), 0u);
    ASSERT_EQ(object->setAttribute(CString("ratio"), 2.5, true), 0u);

    CLogCapture log;
    // The same text has an integer form, 1 * 16 + 15 = 31, but no double form, so the next read
    // falls back to its default.
    EXPECT_EQ(object->getIntAttribute(CString("hex"), 0), 31);
    EXPECT_EQ(object->getDoubleAttribute(CString("hex"), -1.0), -1.0);
    EXPECT_TRUE(object->getStringAttribute(CString("handle")).isEmpty());
    // The attribute exists, so this is not the missing case: a pointer reads as empty text even
    // though a default is passed.
    EXPECT_TRUE(object->getStringAttribute(CString("handle"), CString("def")).isEmpty());
    EXPECT_EQ(object->getPointerAttribute(CString("handle"), nullptr), &anything);
    EXPECT_EQ(object->getPointerAttribute(CString("ratio"), &anything), &anything);
    // A double turns into text with four decimals.
    EXPECT_EQ(toStdString(object->getStringAttribute(CString("ratio"))), "2.5000");
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CObjectAttributes, PendingHandlerRunsOnceAtInitAttrs)
{
    CProbe* probe = addProbe(root, "p");
    ASSERT_EQ(probe->setAttribute(CString("title"), CString("one"), false), 0u);
    // The second write replaces the value while the handler is still pending, so the handler runs
    // once and sees only "two". init() leaves it pending; initAttrs() runs it.
    ASSERT_EQ(probe->setAttribute(CString("title"), CString("two"), false), 0u);
    ASSERT_EQ(probe->init(), 0u);
    EXPECT_TRUE(probeJournal().empty());

    ASSERT_EQ(probe->initAttrs(), 0u);
    EXPECT_EQ(probeJournal(), std::vector<std::string>{"title=two:p"});
    EXPECT_EQ(probe->getState(), 2);
}

TEST_F(CObjectAttributes, ImmediateHandlerRunsOnEveryWrite)
{
    CProbe* probe = addProbe(root, "p");
    ASSERT_EQ(probe->setAttribute(CString("width"), 1.0, true), 0u);
    EXPECT_EQ(probeJournal().size(), 1u);
    // No write compares with the old value.
    ASSERT_EQ(probe->setAttribute(CString("width"), 1.0, true), 0u);
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"width:p", "width:p"}));
}

TEST_F(CObjectAttributes, SetAttributesWritesInKeyOrderAndUpdatesInTableOrder)
{
    CProbe* probe = addProbe(root, "p");
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("x"))->value.setInt(1);
    attrs.insertNode(CString("title"))->value.setString(CString("T"));
    attrs.insertNode(CString("width"))->value.setInt(2);

    ASSERT_EQ(probe->setAttributes(attrs, false), 0u);
    EXPECT_TRUE(probeJournal().empty());
    // The values were written twice by now, but each handler runs once. The journal follows the
    // probe's handler table, with width before title, and not the order of the keys.
    ASSERT_EQ(probe->setAttributes(attrs, true), 0u);
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"width:p", "title=T:p", "secondX:p"}));
}

TEST_F(CObjectAttributes, FailingHandlerKeepsTheValueAndTellsNoFollower)
{
    CProbe* probe = addProbe(root, "p");
    CObject* follower = add(probe, "f");
    // The follower refers to the probe's attribute of this name, so a successful write there would
    // be passed on to it.
    ASSERT_EQ(follower->setAttribute(CString("broken"), CString("{*/^ broken}"), true), 0u);

    const unsigned long error = probe->setAttribute(CString("broken"), 5, true);
    ASSERT_NE(error, 0u);
    // The message, the handler's own line, the thunk's line in the probe's
    // header, then one line where the handler is called and one in the setter.
    const CErrorCodeInfo* info = errorInfo(error);
    // Lines count from 0, so index 3 is the fourth line, the one added where the handler is
    // called; it ends with the object's name.
    ASSERT_EQ(info->getLineCount(), 5);
    EXPECT_EQ(toStdString(info->getLine(3)).rfind("Core/CObject( ", 0), 0u);
    EXPECT_NE(toStdString(info->getLine(3)).find(" // p"), std::string::npos);
    isError(error);
    // The value is stored before the handler runs, and the failure does not take it back. It does
    // stop the update of followers, so the reference still reads as empty.
    EXPECT_EQ(probe->getIntAttribute(CString("broken"), 0), 5);
    EXPECT_TRUE(follower->getStringAttribute(CString("broken")).isEmpty());
}

TEST_F(CObjectAttributes, CAttributeWriteKeepsOrDropsCachedForms)
{
    CObject* object = add(root, "o");
    CAttribute number;
    number.setDouble(1.5);
    // Reading the text makes the attribute cache a string form beside its double. Without this
    // call the check below would have nothing to show, as the write has to drop that form.
    ASSERT_NE(number.getString(), nullptr);
    ASSERT_EQ(object->setAttribute(CString("n"), number, true), 0u);
    EXPECT_FALSE(object->findAttribute(CString("n"))->isValid(CAttribute::TypeString));

    CAttribute plainText;
    plainText.setString(CString("12"));
    // Here the source is text and the integer 12 is the cached form; this one survives the write.
    ASSERT_NE(plainText.getInt(), nullptr);
    ASSERT_EQ(object->setAttribute(CString("t"), plainText, true), 0u);
    EXPECT_TRUE(object->findAttribute(CString("t"))->isValid(CAttribute::TypeInt));

    // A replaced reference makes a new text: only its string form is valid.
    CAttribute reference;
    // Resolved against the attribute written just above: "12" followed by the literal 0 gives
    // "120". No integer form is carried over, although the text would convert to one.
    reference.setString(CString("{t}0"));
    ASSERT_EQ(object->setAttribute(CString("r"), reference, true), 0u);
    const CAttribute* stored = object->findAttribute(CString("r"));
    EXPECT_EQ(stored->getValidMask(), CAttribute::bitOf(CAttribute::TypeString));
    EXPECT_EQ(toStdString(*stored->getString()), "120");
}

TEST_F(CObjectAttributes, EmptyNameStoresNothing)
{
    CObject* object = add(root, "o");
    // Compared with a count taken beforehand, so the test does not assume that a new object starts
    // without attributes.
    const int before = object->getAttributes().getCount();
    // An empty name is ignored and not reported: the write returns 0 for a number as well as for
    // text.
    EXPECT_EQ(object->setAttribute(CString(""), 3, true), 0u);
    EXPECT_EQ(object->setAttribute(CString(""), CString("v"), true), 0u);
    EXPECT_EQ(object->getAttributes().getCount(), before);
}
