/*
 * Checks that a CSharedAttribute gives the attribute it is bound to the text of a stored
 * application-data item, and that a change of that item reaches the other objects that follow it.
 * A value may be set on another thread; it shows up in the objects only when pump() handles the
 * updates posted to the main queue, so tests look at the values before and after the pump. The
 * fixture sets up the shared object and the stores before any tree is built, and takes them down
 * only after the trees are released. Items are written and read as files below a temporary
 * preferences folder.
 */
#include "ApplicationDataTestSupport.h"
#include "CObjectEventsTestSupport.h"

#include "Core/CSharedAttribute.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tul::test {
namespace {

using AttrList = std::vector<std::pair<const char*, const char*>>;

// The same id wraps the items that storeItem writes and unwraps the ones the tests read back.
constexpr int Dstr = makeChunkId("dstr");

// The values that a handler of "palette-name" saw, at the time it ran.
std::vector<std::string>& paletteHandlerCalls()
{
    // The handler is a plain function with no place for state, so its calls are noted in this one
    // list, which SetUp empties before each test.
    static std::vector<std::string> calls;
    return calls;
}

[[nodiscard]] unsigned long notePalette(CObject* object)
{
    // The value is read back from the object and not passed in, so the list shows what the
    // attribute held at the moment the handler ran.
    paletteHandlerCalls().push_back(toStdString(object->getStringAttribute(CString("palette-name"))));
    return 0;
}

// A shared attribute whose class has a handler for "palette-name", as a
// class with handlers for its bound attribute would.
inline constexpr char HandledTag[] = "test:shared-attribute-with-handler";

void registerHandledClass()
{
    static CObjectHandlersList tables;
    // SetUp calls this before each test, but the creators outlast a test, so a tag that is already
    // known is left alone. For the same reason tables is static.
    if (CObject::Creators->findNode(CString(HandledTag)))
        return;
    const auto registerHandlers = [](CObjectHandlers& handlers) {
        CSharedAttribute::registerHandlers(handlers);
        handlers.regAttr(CString("palette-name"), &notePalette);
    };
    // A failed ASSERT leaves only this function; SetUp would go on.
    ASSERT_EQ(CObject::registerCreator({HandledTag, &CSharedAttribute::create, registerHandlers}, tables), 0u);
}

// Editor trees (each root holds an event bridge on the main queue) with the
// application-data stores in temporary preferences folders.
class CSharedAttributeTest : public CPreferencesTest {
protected:
    void SetUp() override
    {
        registerEventTestClasses();
        registerHandledClass();
        paletteHandlerCalls().clear();
        shared = new CObject;
        shared->initRoot();
        shared->setNotifyServer(nullptr);
        // Set before the stores are created, and cleared in TearDown before the release, so the
        // static pointer does not outlive its object.
        CObject::SharedObject = shared;
        CApplicationData::createStores();
    }
    void TearDown() override
    {
        // Trees go newest first. The pump comes next, so updates still in the queue are handled
        // while the stores exist, and the stores go before the shared object.
        for (auto it = trees.rbegin(); it != trees.rend(); ++it)
            (*it)->release();
        CEventQueue::getMainQueue().pump();
        CApplicationData::releaseStores();
        CObject::SharedObject = nullptr;
        shared->release();
    }

    CObject* addTree()
    {
        const auto& holder = CObject::Creators->findNode(CString(HolderTag))->value;
        // A root has no parent to call createChild on, so it is made straight from the registered
        // creator with that class's own handlers.
        CObject* root = holder.create(holder.handlers);
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        trees.push_back(root);
        return root;
    }
    static CObject* addObject(CObject* parent, const char* name)
    {
        CObject* child = nullptr;
        EXPECT_EQ(parent->createChild(child, CString("core:object"), CString(name), false, nullptr, nullptr), 0u);
        return child;
    }
    // "ui-color-scheme" as the editor's description declares it, under a
    // "local-data" object of the tree.
    static CSharedAttribute* addColorScheme(CObject* tree, const char* tag = "core:shared-attribute")
    {
        // An existing "local-data" is used again, so a test may call this several times on one
        // tree without adding a second folder.
        CObject* folder = tree->getNamedChild(CString("local-data"));
        return addSharedAttribute(folder ? folder : addObject(tree, "local-data"), "ui-color-scheme",
                                  {{"is-global", "false"},
                                   {"attribute", "palette-name"},
                                   {"data-name", ""},
                                   {"def-value", "Default"}},
                                  tag);
    }
    static CSharedAttribute* addSharedAttribute(CObject* parent, const char* name, const AttrList& attrs,
                                                const char* tag = "core:shared-attribute")
    {
        // The attributes travel with createChild because they are needed while the object is being
        // set up: without "attribute" the creation itself reports an error.
        CObject::CAttributeMap map;
        for (const auto& [attr, value] : attrs)
            map.insertNode(CString(attr))->value.setString(CString(value));
        CSharedAttribute* attribute = nullptr;
        const unsigned long error = parent->createChild(attribute, CString(tag), CString(name), false, nullptr, &map);
        EXPECT_EQ(error, 0u) << errorMessage(error);
        return attribute;
    }
    static std::string palette(const CObject* object)
    {
        return toStdString(object->getStringAttribute(CString("palette-name")));
    }
    static void setValueOnAnotherThread(CSharedAttribute* attribute, const char* value)
    {
        std::thread writer([&] { EXPECT_EQ(attribute->setValue(CString(value)), 0u); });
        // Joining here means the value is set when the call returns, while the posted updates
        // still wait for pump(). It also keeps the captured references valid.
        writer.join();
    }
    // The result is compared in the tests with the number of updates that should have been posted.
    static int pump() { return CEventQueue::getMainQueue().pump(); }
    // Stores that have read nothing yet (items are cached once read), and
    // no items in the user's folder.
    void renewStores()
    {
        CApplicationData::releaseStores();
        CApplicationData::createStores();
        // Removing a folder that does not exist is no error, so the first round of a loop may call
        // this too.
        std::filesystem::remove_all(userPrefs / "Tulmera");
    }
    void storeItem(const std::string& relativePath, const std::string& content)
    {
        writeFile(userPrefs / ("Tulmera/Audio Plug-Ins/" + relativePath), chunkFile(content, Dstr));
    }

    CObject* shared = nullptr;
    std::vector<CObject*> trees;
};

TEST_F(CSharedAttributeTest, ValueSetOnAnotherThreadReachesEveryTreeWhenTheQueueIsHandled)
{
    CSharedAttribute* first = addColorScheme(addTree());
    CObject* secondTree = addTree();
    CSharedAttribute* second = addColorScheme(secondTree);
    // A view of the second editor follows the setting as its scheme.
    CObject* view = addObject(secondTree, "view");
    ASSERT_EQ(view->setAttribute(CString("palette"), CString("{*/local-data.ui-color-scheme palette-name}"), true),
              0u);
    EXPECT_EQ(palette(first), "Default");
    EXPECT_EQ(toStdString(view->getStringAttribute(CString("palette"))), "Default");

    setValueOnAnotherThread(first, "Blue");
    EXPECT_EQ(palette(first), "Default"); // not before the posted updates run
    EXPECT_EQ(palette(second), "Default");

    // One update for each of the two attributes, though the value was set through the first alone.
    EXPECT_EQ(pump(), 2);
    EXPECT_EQ(palette(first), "Blue");
    EXPECT_EQ(palette(second), "Blue");
    EXPECT_EQ(toStdString(view->getStringAttribute(CString("palette"))), "Blue");
    EXPECT_EQ(readChunkFile(userPrefs / "Tulmera/Audio Plug-Ins/Quellan/ui-color-scheme", Dstr),
              toText(stringRecord("Blue")));
}

TEST_F(CSharedAttributeTest, StoredTextIsAppliedAsItStands)
{
    CObject* tree = addTree();
    ASSERT_EQ(tree->setAttribute(CString("x"), CString("from the tree"), true), 0u);
    CObject* source = addObject(tree, "source");
    ASSERT_EQ(source->setAttribute(CString("title"), CString("from the source"), true), 0u);
    // The tree has an "x" and the source a "title", so a text that was evaluated as an expression
    // would come out different from itself.
    const char* const storedTexts[] = {"{x}", "{*/source title}", "{@name}"};

    for (const char* stored : storedTexts) {
        SCOPED_TRACE(stored);
        renewStores();
        // Written after renewStores, which deletes the folder, and before the attribute is
        // created, which is when the item is read.
        storeItem("Quellan/ui-color-scheme", toText(stringRecord(stored)));
        CSharedAttribute* attribute = addColorScheme(tree, HandledTag);
        EXPECT_EQ(palette(attribute), stored);
        // The handler ran at once and saw the text itself.
        EXPECT_EQ(paletteHandlerCalls(), std::vector<std::string>{stored});
        // Nothing was attached to the source as a scheme.
        ASSERT_EQ(source->setAttribute(CString("title"), CString("changed"), true), 0u);
        EXPECT_EQ(palette(attribute), stored);
        attribute->release();
        paletteHandlerCalls().clear();
    }
}

TEST_F(CSharedAttributeTest, StoredItemGivesItsTextAndOnlyAMissingOrEmptyItemTheDefault)
{
    struct Case {
        const char* what;
        // Keeps "no file" apart from "a file without bytes".
        std::optional<std::string> content;
        const char* expected;
    };
    // The default stands in only where there are no bytes. A record with an empty text, and a
    // damaged one, both give the empty string.
    const Case cases[] = {
        {"no item", std::nullopt, "Default"},
        {"item without bytes", std::string(), "Default"},
        {"empty text", toText(stringRecord("")), ""},
        {"text", toText(stringRecord("Dark")), "Dark"},
        {"damaged record", std::string("\x05\x00\x00\x00" "ab", 6), ""},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renewStores();
        if (c.content)
            storeItem("Quellan/ui-color-scheme", *c.content);
        CObject* tree = addTree();
        EXPECT_EQ(palette(addColorScheme(tree)), c.expected);
        // Released and taken off the list together; otherwise TearDown would release it a second
        // time.
        tree->release();
        trees.pop_back();
    }
}

TEST_F(CSharedAttributeTest, GlobalAndLocalItemsOfOneNameAreIndependent)
{
    CObject* tree = addTree();
    const AttrList scale = {{"attribute", "scale"}, {"data-name", ""}, {"def-value", "1.0"}};
    AttrList globalScale = scale, localScale = scale;
    globalScale.emplace_back("is-global", "true");
    localScale.emplace_back("is-global", "false");
    CSharedAttribute* global = addSharedAttribute(addObject(tree, "global-data"), "ui-scale", globalScale);
    CSharedAttribute* local = addSharedAttribute(addObject(tree, "local-data"), "ui-scale", localScale);

    setValueOnAnotherThread(global, "1.25");
    // One update, not two: the local attribute has the same name but follows another item, stored
    // one folder deeper.
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(toStdString(global->getStringAttribute(CString("scale"))), "1.25");
    EXPECT_EQ(toStdString(local->getStringAttribute(CString("scale"))), "1.0");
    EXPECT_EQ(readChunkFile(userPrefs / "Tulmera/Audio Plug-Ins/ui-scale", Dstr), toText(stringRecord("1.25")));
}

TEST_F(CSharedAttributeTest, ReleasedAttributeAsksForNoUpdate)
{
    CSharedAttribute* kept = addColorScheme(addTree());
    CSharedAttribute* released = addColorScheme(addTree());
    // Released before the value is set, so the single update counted below belongs to the
    // attribute that is kept.
    released->release();

    setValueOnAnotherThread(kept, "Blue");
    EXPECT_EQ(pump(), 1);
    EXPECT_EQ(palette(kept), "Blue");
}

TEST_F(CSharedAttributeTest, WithoutAttributeNameInitFailsAndFollowsNoItem)
{
    CObject* tree = addTree();
    CObject* folder = addObject(tree, "local-data");
    CSharedAttribute* unbound = nullptr;
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("def-value"))->value.setString(CString("Default"));
    const unsigned long error = folder->createChild(unbound, CString("core:shared-attribute"),
                                                    CString("ui-color-scheme"), false, nullptr, &attrs);
    EXPECT_EQ(errorMessage(error), "No attached attribute name specified.");

    CSharedAttribute* bound = addColorScheme(addTree());
    setValueOnAnotherThread(bound, "Blue");
    EXPECT_EQ(pump(), 1); // the bound one only
    // The child is handed out even though its setup reported an error, so a caller must look at
    // the error and not at the pointer.
    ASSERT_NE(unbound, nullptr);
    EXPECT_EQ(unbound->findAttribute(CString("palette-name")), nullptr);
}

} // namespace
} // namespace tul::test
