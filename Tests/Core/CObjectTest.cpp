/*
 * Drives real object trees through addChild, createChild, setAttribute and release, and compares
 * the resulting names, classes, states and errors with literal expectations. Most tests run on a
 * fixture that builds a shared root and a tree root before each test and releases both afterwards,
 * so a test releases an object itself just where the release is what it checks or must happen
 * sooner. Probe objects write their handler calls and destruction to one process-wide journal, and
 * its order is often the real assertion. The class registry also outlives a test: it points into
 * the handler tables passed at registration, so these must either be static or have their keys
 * deleted before they go.
 */
#include "CObjectTestSupport.h"

#include <atomic>
#include <thread>

using namespace tul;
using namespace tul::test;

namespace {

using CObjectTree = CTreeTest;

// Reads the "name" attribute in child order, so comparing the result checks both the number each
// child got and its position.
std::vector<std::string> namesOf(const CObject* parent)
{
    std::vector<std::string> names;
    for (int i = 0; i < parent->getChildCount(); ++i)
        names.push_back(toStdString(parent->getChild(i)->getStringAttribute(CString("name"))));
    return names;
}

} // namespace

TEST_F(CObjectTree, SiblingsOfOneBaseNameAreNumbered)
{
    struct Case {
        std::vector<const char*> requested;
        std::vector<std::string> named;
    };
    // Number 0 is written without a suffix, so "k#0" becomes "k". A suffix that is no number
    // counts as none: "k#abc" takes the next number, 1, and "k#5" then gets the 5 it asks for
    // because it is free. An empty base name is numbered like any other.
    const Case cases[] = {
        {{"x", "x", "x"}, {"x", "x#1", "x#2"}},
        // The counter starts at the first number requested and is never
        // lowered; a free number 0 is still handed out.
        {{"x#7", "x", "x"}, {"x#7", "x", "x#8"}},
        {{"k#0", "k#abc", "k#5"}, {"k", "k#1", "k#5"}},
        {{"", ""}, {"", "#1"}},
    };
    for (const Case& c : cases) {
        CObject* parent = add(root, "parent");
        for (const char* name : c.requested)
            add(parent, name);
        EXPECT_EQ(namesOf(parent), c.named) << "first request " << c.requested[0];
        // Numbers are counted per parent, so the next case needs a new one. Releasing this one
        // first also frees the name "parent" below the root.
        parent->release();
    }
}

TEST_F(CObjectTree, FullNamesJoinTheAncestorsNames)
{
    CObject* a = add(root, "a");
    CObject* b = add(a, "b");
    // The tree root contributes no part and no leading dot to the path.
    EXPECT_EQ(toStdString(a->getFullName()), "a");
    EXPECT_EQ(toStdString(b->getFullName()), "a.b");
    EXPECT_EQ(toStdString(b->getStringAttribute(CString("full-name"))), "a.b");
    EXPECT_EQ(toStdString(b->getStringAttribute(CString("name"))), "b");
    EXPECT_EQ(b->getRoot(), root);
    EXPECT_EQ(b->getParent(), a);
}

// A minus sign is an error when a child is added, although the same spelling is valid in a lookup,
// where it steps back from the last sibling. The refusal leaves neither a pointer nor a half-added
// child.
TEST_F(CObjectTree, NegativeNumberInANameIsRefused)
{
    CObject* parent = add(root, "parent");
    CObject* child = nullptr;
    EXPECT_EQ(errorMessage(parent->addChild(child, CString("core:object"), CString("k#-1"), false)),
              "Child name 'k#-1' has a negative number.");
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(parent->getChildCount(), 0);
}

TEST_F(CObjectTree, NumbersAreNotReusedWhileTheBaseNameExists)
{
    CObject* parent = add(root, "parent");
    CObject* k = add(parent, "k");
    add(parent, "k");
    add(parent, "k");
    // The children are k, k#1 and k#2. The gap left by k#1 is not filled: the counter moves on and
    // the next child is k#3.
    parent->getNamedChild(CString("k#1"))->release();
    EXPECT_EQ(toStdString(add(parent, "k")->getFullName()), "parent.k#3");

    // Number 0 is the exception: once the plain name is free, the next unnumbered request gets it,
    // even though k#2 and k#3 still exist.
    k->release();
    EXPECT_EQ(toStdString(add(parent, "k")->getFullName()), "parent.k");
}

TEST_F(CObjectTree, NameSelectsChildByNumberOrStep)
{
    CObject* parent = add(root, "parent");
    CObject* k0 = add(parent, "k");
    CObject* k1 = add(parent, "k");
    CObject* k2 = add(parent, "k");
    // A bare number must match exactly, while a signed one steps through the siblings: "+n" counts
    // from the first and "-n" from the last. With three children, "k#-0" is k2 and "k#-2" is k0. A
    // step past either end, an unused number, a "#" with nothing after it and an unknown base name
    // each give null instead of the nearest match.
    const struct {
        const char* name;
        CObject* selected;
    } cases[] = {
        {"k", k0},       {"k#2", k2},       {"k#+1", k1},       {"k#-0", k2},   {"k#-2", k0},
        {"k#-3", nullptr}, {"k#+3", nullptr}, {"k#9", nullptr}, {"k#", nullptr}, {"j", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parent->getNamedChild(CString(c.name)), c.selected) << c.name;

    // The plain name means the first sibling left, not number 0, so k1 answers to "k" although its
    // own name is still "k#1".
    k0->release();
    EXPECT_EQ(parent->getNamedChild(CString("k")), k1);
}

TEST_F(CObjectTree, ReleaseGoesLastChildFirstAndChildrenBeforeTheirParent)
{
    CProbe* holder = addProbe(root, "holder");
    for (const char* name : {"A", "B", "C"})
        addProbe(addProbe(holder, name), "leaf");
    probeJournal().clear();

    holder->release();

    // Siblings go from C back to A, each preceded by its leaf, and the holder goes last. The names
    // are still readable because the probe's destructor runs before that of CObject, which holds
    // the attributes.
    const std::vector<std::string> expected = {"~:leaf", "~:C", "~:leaf", "~:B", "~:leaf", "~:A", "~:holder"};
    EXPECT_EQ(probeJournal(), expected);
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(root->getNamedChild(CString("holder")), nullptr);
}

TEST_F(CObjectTree, RenamedChildLeavesNoStaleNamedEntry)
{
    CObject* parent = add(root, "parent");
    CObject* first = add(parent, "k");
    // This child is filed as "k#1". After the write below both siblings carry the name "k", so the
    // attribute no longer tells which entry belongs to which child.
    CObject* second = add(parent, "k");
    // Overwriting "name" must not make the release remove the sibling's entry.
    ASSERT_EQ(second->setAttribute(CString("name"), CString("k"), true), 0u);
    second->release();
    EXPECT_EQ(parent->getNamedChild(CString("k")), first);
    EXPECT_EQ(parent->getNamedChild(CString("k#1")), nullptr);
}

TEST_F(CObjectTree, UnknownTagGivesPlainObjectAndOneLogLine)
{
    CObject* parent = add(root, "parent");
    CLogCapture log;
    CObject* child = add(parent, "n#2", "foo:bar");
    EXPECT_EQ(toStdString(child->getTag()), "foo:bar");
    // typeid demands exactly CObject; a dynamic_cast would also accept a derived class.
    EXPECT_EQ(typeid(*child), typeid(CObject));
    // Neither of these two tags adds a log line, so the unknown tag's line must stay the only one.
    add(parent, "t", "template");
    add(parent, "c", "content");
    EXPECT_EQ(log.lines, std::vector<std::string>{"Creating CObject \"n#2\" (tag \"foo:bar\") // parent"});
}

TEST_F(CObjectTree, RegisteredTagMakesItsClass)
{
    CObject* child = add(root, "p", ProbeTag);
    EXPECT_NE(dynamic_cast<CProbe*>(child), nullptr);
    EXPECT_EQ(toStdString(child->getTag()), ProbeTag);
}

TEST_F(CObjectTree, NotifyIdsComeFromTheTreesServer)
{
    // The root drew id 0 from its new server; children continue the count.
    EXPECT_EQ(root->getNotifyId(), 0);
    CObject* a = add(root, "a");
    CObject* b = add(a, "b");
    EXPECT_EQ(a->getNotifyId(), 1);
    EXPECT_EQ(b->getNotifyId(), 2);
    EXPECT_EQ(b->getNotifyServer(), root->getNotifyServer());

    // The fixture gave the shared root no notify server. Its id is therefore -1, and a grandchild
    // below it still has no server to draw a number from.
    CObject* sharedChild = add(shared, "s");
    EXPECT_EQ(shared->getNotifyId(), -1);
    EXPECT_EQ(add(sharedChild, "t")->getNotifyId(), -1);
}

TEST(CObjectRegistry, TagRegisteredTwiceFails)
{
    CObjectHandlersList tables;
    CObjectClassList classes;
    classes.add("test:twice", &CObject::create, &CObject::registerHandlers);
    classes.add("test:twice", &CObject::create, &CObject::registerHandlers);

    const unsigned long error = CObject::registerClasses(classes, tables);
    ASSERT_NE(error, 0u);
    EXPECT_EQ(toStdString(errorInfo(error)->getLine(0)), "Creator for 'test:twice' has already been registered.");
    // rfind with start position 0 can match only at the beginning, which makes this a "starts
    // with" test. The rest of the line is left open.
    EXPECT_EQ(toStdString(errorInfo(error)->getLine(1)).rfind("Core/CObject(", 0), 0u);
    isError(error);
    // Both tables were made before the second filing failed.
    EXPECT_EQ(tables.getCount(), 2);
    ASSERT_NE(CObject::Creators->findNode(CString("test:twice")), nullptr);
    // The entry still points to the first registration's table, so the refused second one replaced
    // nothing.
    EXPECT_EQ(CObject::Creators->findNode(CString("test:twice"))->value.handlers, &tables[0]);
    // The first table stays in use by the registry, so it must outlive it.
    CObject::Creators->deleteKey(CString("test:twice"));
}

namespace {

// Atomic because the fill runs on whichever thread reads the table first.
std::atomic<int> LazyFills{0};

unsigned long noAttributeAction(CObject*) { return 0; }

// CObject's handlers and two attributes, the second registered twice.
void fillLazyClass(CObjectHandlers& handlers)
{
    LazyFills.fetch_add(1);
    // The base class contributes an event handler but no attributes, so "width" gets index 0 and
    // the two "x" entries get 1 and 2.
    CObject::registerHandlers(handlers);
    handlers.regAttr(CString("width"), &noAttributeAction);
    handlers.regAttr(CString("x"), &noAttributeAction);
    handlers.regAttr(CString("x"), &noAttributeAction);
}

} // namespace

// The registration leaves a class's tables to its first reader: 8 threads
// reading at once see one fill, with the answers of a table filled at once.
TEST(CObjectRegistry, ClassTablesAreFilledOnceWhenFirstRead)
{
    CObjectHandlersList tables;
    CObjectClassList classes;
    classes.add("test:lazy", &CObject::create, &fillLazyClass);
    LazyFills = 0;
    ASSERT_EQ(CObject::registerClasses(classes, tables), 0u);
    // Registering must not call the fill function; the first lookup in a thread below does.
    EXPECT_EQ(LazyFills, 0);

    // A table filled by hand on this thread supplies the reference answers and accounts for one of
    // the two fills counted at the end.
    CObjectHandlers direct;
    fillLazyClass(direct);
    const CObjectHandlers& lazy = *CObject::Creators->findNode(CString("test:lazy"))->value.handlers;
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // Every thread asks for an attribute index first, so any of them may be the one that triggers
    // the fill. Differences are counted atomically and checked once, on the main thread.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            if (lazy.findAttributeIndex(CString("x")) != direct.findAttributeIndex(CString("x")) ||
                lazy.getAttributeHandlerCount() != direct.getAttributeHandlerCount() ||
                lazy.getEventHandlers().getCount() != direct.getEventHandlers().getCount())
                mismatches.fetch_add(1);
        });
    // The lambdas capture locals by reference, so all threads must end before the counters are
    // read and the tables go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
    // One fill for the registered table, one for the direct one.
    EXPECT_EQ(LazyFills, 2);
    // Of the two "x" entries at 1 and 2, the name leads to the later one.
    EXPECT_EQ(lazy.findAttributeIndex(CString("x")), 2);
    EXPECT_NE(lazy.findEventHandler(CString("release-child-bridged")), nullptr);
    CObject::Creators->deleteKey(CString("test:lazy"));
}

TEST(CObjectRegistry, LaterEventRegistrationReplacesTheEarlier)
{
    CObjectHandlers handlers;
    CObject::registerHandlers(handlers);
    const CEventHandler* release = handlers.findEventHandler(CString("release-child-bridged"));
    ASSERT_NE(release, nullptr);
    EXPECT_TRUE(release->takesParams);

    // This handler takes no parameters while the one it replaces does. The new entry must
    // therefore also drop the old flag and parameter handler.
    handlers.regEvent(CString("release-child-bridged"), [](CObject*) -> unsigned long { return 0; });
    release = handlers.findEventHandler(CString("release-child-bridged"));
    EXPECT_FALSE(release->takesParams);
    EXPECT_EQ(release->paramHandler, nullptr);
    // Events are replaced in place, unlike attributes, where registering a name twice adds a
    // second entry.
    EXPECT_EQ(handlers.getEventHandlers().getCount(), 1);
}

TEST_F(CObjectTree, AttributeRegisteredTwiceKeepsBothFlagsAndRunsOnlyTheSecond)
{
    const CObjectHandlers& probeTables = *CObject::Creators->findNode(CString(ProbeTag))->value.handlers;
    // width, title, x (first), x (second), broken: five entries, four names.
    EXPECT_EQ(probeTables.getAttributeHandlerCount(), 5);
    // The index maps each name to one entry, so the first "x" keeps its slot in the table but can
    // no longer be reached by name.
    EXPECT_EQ(probeTables.getAttributeIndex().getCount(), 4);
    EXPECT_EQ(probeTables.findAttributeIndex(CString("x")), 3);

    CProbe* probe = addProbe(root, "p");
    probeJournal().clear();
    // With true the handler runs within the call; with false it is left pending until updateState.
    // That gives the two journal entries expected below, one from each write.
    ASSERT_EQ(probe->setAttribute(CString("x"), 1, true), 0u);
    ASSERT_EQ(probe->setAttribute(CString("x"), 2, false), 0u);
    ASSERT_EQ(probe->updateState(), 0u);
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"secondX:p", "secondX:p"}));
}

TEST_F(CObjectTree, CreateChildInitialisesWithHandlersInTableOrder)
{
    CObject::CAttributeMap attrs;
    // Key order is title before width; the handler table has width first.
    attrs.insertNode(CString("title"))->value.setString(CString("T"));
    attrs.insertNode(CString("width"))->value.setInt(3);

    CProbe* child = nullptr;
    ASSERT_EQ(root->createChild(child, CString(ProbeTag), CString("c"), false, nullptr, &attrs), 0u);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getState(), 3);
    // The fixture's shared root was set during initialisation, which is what keeps the object
    // writable.
    EXPECT_FALSE(child->isReadOnly());
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"width:c", "title=T:c"}));
}

TEST_F(CObjectTree, InitialAttributesOverrideAndWaitForInitAttrs)
{
    CObject::CAttributeMap initial;
    initial.insertNode(CString("title"))->value.setString(CString("initial"));
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("title"))->value.setString(CString("given"));

    cptr<CProbe*> child;
    ASSERT_EQ(root->createChild(child, CString(ProbeTag), CString("c"), false, &initial, &attrs), 0u);
    // When both maps hold a key, the fifth argument's value wins over the sixth's.
    EXPECT_EQ(toStdString(child->getStringAttribute(CString("title"))), "initial");
    // Both writes were pending; the handler ran once, after both.
    EXPECT_EQ(probeJournal(), std::vector<std::string>{"title=initial:c"});
}

TEST_F(CObjectTree, CreateChildOfTheWrongClassIsReleased)
{
    CProbe* child = nullptr;
    // The class is checked after the object has been made, so the failure has to undo the
    // creation: no pointer, no list entry and no name may remain.
    EXPECT_EQ(errorMessage(root->createChild(child, CString("core:object"), CString("c"), false, nullptr, nullptr)),
              "Object of invalid class created (child tag 'core:object', child name 'c').");
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(root->getNamedChild(CString("c")), nullptr);
}

TEST_F(CObjectTree, CreateChildRequiringAMissingTemplateFails)
{
    CObject* child = nullptr;
    // The true makes a template mandatory. With false, an unknown tag would fall back to a plain
    // object and a log line.
    EXPECT_EQ(errorMessage(root->createChild(child, CString("window"), CString("w"), true, nullptr, nullptr)),
              "Run-time template 'window' does not exist.");
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(CObjectTree, InitialisedWithoutSharedRootIsReadOnly)
{
    CProbe* probe = addProbe(root, "p");
    // The false leaves the title's handler pending, so the updateState below has something it
    // could run.
    ASSERT_EQ(probe->setAttribute(CString("title"), CString("before"), false), 0u);
    // The shared root is absent just while initChilds runs. It is back before the checks, so what
    // they see comes from the state the object took on then, not from a root that is still
    // missing.
    CObject::SharedObject = nullptr;
    ASSERT_EQ(probe->initChilds(), 0u);
    CObject::SharedObject = shared;
    ASSERT_TRUE(probe->isReadOnly());
    probeJournal().clear();

    // Every write succeeds and changes nothing; pending handlers stay pending.
    EXPECT_EQ(probe->setAttribute(CString("title"), CString("after"), true), 0u);
    EXPECT_EQ(probe->setAttribute(CString("width"), 4, true), 0u);
    EXPECT_EQ(probe->updateState(), 0u);
    EXPECT_EQ(toStdString(probe->getStringAttribute(CString("title"))), "before");
    EXPECT_EQ(probe->findAttribute(CString("width")), nullptr);
    EXPECT_TRUE(probeJournal().empty());

    CObject* child = nullptr;
    // Adding a child reports an error, whereas attribute writes on the same object are dropped
    // silently and return 0.
    EXPECT_EQ(errorMessage(probe->addChild(child, CString("core:object"), CString("c"), false)),
              "Error adding child to read-only object.");
    EXPECT_EQ(child, nullptr);
}

TEST_F(CObjectTree, FailingHandlerStopsUpdateStateAndLaterFlagsStayPending)
{
    CProbe* probe = addProbe(root, "p");
    // The writes come in the reverse of their table order, so the journal shows that the table,
    // not the order of writing, decides which handler runs first.
    ASSERT_EQ(probe->setAttribute(CString("broken"), 1, false), 0u);
    ASSERT_EQ(probe->setAttribute(CString("x"), 1, false), 0u);
    probeJournal().clear();

    // "x" (index 3) runs before "broken" (index 4); a second update runs
    // nothing, since every flag was cleared before its handler ran.
    const unsigned long error = probe->updateState();
    ASSERT_NE(error, 0u);
    EXPECT_EQ(toStdString(errorInfo(error)->getLine(0)), "Broken handler.");
    isError(error);
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"secondX:p", "broken:p"}));
    EXPECT_EQ(probe->updateState(), 0u);
    EXPECT_EQ(probeJournal().size(), 2u);
}

TEST_F(CObjectTree, ReleaseChildBridgedReleasesOnlyDescendants)
{
    CObject* parent = add(root, "parent");
    add(parent, "child");
    CObject::CAttributeMap params;
    params.insertNode(CString("sender"))->value.setString(CString("parent"));
    // The parent itself is not released from its own handler.
    EXPECT_EQ(parent->onReleaseChildBridged(params), 0u);
    EXPECT_EQ(root->getNamedChild(CString("parent")), parent);

    // The sender is a full name, so "parent.child" denotes an object below the handler's own, and
    // that one is released.
    params.insertNode(CString("sender"))->value.setString(CString("parent.child"));
    EXPECT_EQ(parent->onReleaseChildBridged(params), 0u);
    EXPECT_EQ(parent->getChildCount(), 0);
}

namespace {

// Files run-time templates the way the description loader does: a template
// object holds its root tag, and its holder files it by name.
class CTemplateHolder : public CObject {
public:
    // Makes this object a template definition with a root tag and no body. Lookups by name find it
    // once some object has filed it with fileTemplate, which the using-declaration makes callable
    // from the tests.
    void makeTemplate(const char* rootTag)
    {
        CTemplateData* data = new CTemplateData;
        data->rootTag = CString(rootTag);
        setTemplateData(data);
    }
    using CObject::fileTemplate;
};

constexpr char HolderTag[] = "test:holder";

CTemplateHolder* addHolder(CObject* parent, const char* name)
{
    // Static because the registry keeps pointing into the table and the tag is never removed.
    static CObjectHandlersList tables;
    // Registering a tag a second time is an error, so later calls must skip it.
    if (!CObject::Creators->findNode(CString(HolderTag))) {
        EXPECT_EQ(CObject::registerCreator({HolderTag, &CObject::createBound<CTemplateHolder>, &CObject::registerHandlers}, tables),
                  0u);
    }
    CObject* child = nullptr;
    EXPECT_EQ(parent->addChild(child, CString(HolderTag), CString(name), false), 0u);
    // The cast relies on the holder tag being bound to CTemplateHolder just above. If addChild
    // failed, the result is null.
    return static_cast<CTemplateHolder*>(child);
}

} // namespace

TEST_F(CObjectTree, RuntimeTemplateOfNearestAncestorWinsOverSharedOne)
{
    // Three definitions compete for "widget": one filed in far, one in near, which lies inside
    // far, and one in the shared root. A request from far finds its own, one from near finds the
    // nearer, and one from the root finds the shared one because the search goes upwards and never
    // into far.
    CTemplateHolder* far = addHolder(root, "far");
    CTemplateHolder* near = addHolder(far, "near");
    CTemplateHolder* farWidget = addHolder(far, "widget");
    farWidget->makeTemplate(ProbeTag);
    far->fileTemplate(farWidget);
    CTemplateHolder* nearWidget = addHolder(near, "widget");
    nearWidget->makeTemplate("foo:unknown");
    near->fileTemplate(nearWidget);
    CTemplateHolder* sharedWidget = addHolder(addHolder(shared, "holder"), "widget");
    sharedWidget->makeTemplate("template");
    CObject* plainShared = CObject::SharedObject;
    // The shared root itself must hold the template: swap in a holder root.
    CTemplateHolder* sharedHolderRoot = new CTemplateHolder;
    sharedHolderRoot->initRoot();
    sharedHolderRoot->fileTemplate(sharedWidget);
    CObject::SharedObject = sharedHolderRoot;

    // The capture starts after the setup, so the expected lines come from the four addChild calls
    // alone.
    CLogCapture log;
    CObject* child = nullptr;
    ASSERT_EQ(far->addChild(child, CString("widget"), CString("w"), true), 0u);
    EXPECT_NE(dynamic_cast<CProbe*>(child), nullptr);
    EXPECT_EQ(toStdString(child->getTag()), ProbeTag);
    EXPECT_EQ(child->getTemplateSource(), farWidget);

    ASSERT_EQ(near->addChild(child, CString("widget"), CString("w"), true), 0u);
    // The root tag "foo:unknown" has no registered class, so a plain object results. It keeps the
    // requested tag "widget", while the log line names the unknown root tag.
    EXPECT_EQ(typeid(*child), typeid(CObject));
    EXPECT_EQ(toStdString(child->getTag()), "widget");
    EXPECT_EQ(child->getTemplateSource(), nearWidget);

    ASSERT_EQ(root->addChild(child, CString("widget"), CString("w"), true), 0u);
    EXPECT_EQ(child->getTemplateSource(), sharedWidget);

    // With false no template is looked up, so "widget" is taken as a class tag, found unregistered
    // and logged.
    ASSERT_EQ(near->addChild(child, CString("widget"), CString("v"), false), 0u);
    EXPECT_EQ(child->getTemplateSource(), nullptr);

    // The shared template's root tag "template" is not logged.
    const std::vector<std::string> expected = {"Creating CObject \"w\" (tag \"foo:unknown\") // far.near",
                                               "Creating CObject \"v\" (tag \"widget\") // far.near"};
    EXPECT_EQ(log.lines, expected);

    // Removing a template definition forgets it; the farther one shows again.
    nearWidget->release();
    // The answer is still true because near also sees what its ancestor far has filed.
    EXPECT_TRUE(near->isTemplateAvailable(CString("widget")));
    ASSERT_EQ(near->addChild(child, CString("widget"), CString("u"), true), 0u);
    EXPECT_EQ(child->getTemplateSource(), farWidget);

    // The fixture's root goes back first, so SharedObject does not point to a released object. The
    // fixture releases its own root later.
    CObject::SharedObject = plainShared;
    sharedHolderRoot->release();
}
