#include "Core/CObject.h"

#include "Core/CConsole.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectMessages.h"
#include "Core/NumberFormat.h"
#include "Platform/Threads/CPlatformThread.h"

#include <climits>
#include <cstring>

namespace tul {

using namespace ObjectTexts;

constinit CObject* CObject::SharedObject = nullptr;
constinit CStaticInstance<CObjectHandlers> CObject::DefHandlers;
constinit CStaticInstance<CMap<CString, CObject::CObjectCreator>> CObject::Creators;

// Construction, classes and handler tables.

// The handler tables, the notify id and the initial attributes are set by
// setHandlers or initRoot and by addChild; they start out empty so that a
// bare object is harmless.
CObject::CObject() = default;

CObject::~CObject()
{
    if (!parent && notifyServer)
        delete notifyServer;
}

CObject* CObject::create(const CObjectHandlers* handlers) { return createBound<CObject>(handlers); }

void CObject::registerHandlers(CObjectHandlers& handlers)
{
    handlers.regEvent(CString(ReleaseChildBridgedEvent), &_onReleaseChildBridged);
}

unsigned long CObject::registerCreator(const CObjectClassEntry& entry, CObjectHandlersList& tables)
{
    CObjectHandlers& handlers = tables.addNew();
    handlers.fillOnFirstUse(entry.registerHandlers);
    const CString tagName(entry.tag);
    if (Creators->findNode(tagName))
        return TUL_OBJECT_NEW_ERROR(CString::EmptyString, RegisterCreatorTwice, tagName);
    Creators->insertNode(tagName)->value = CObjectCreator{entry.create, &handlers};
    return 0;
}

unsigned long CObject::registerClasses(const CObjectClassList& classes, CObjectHandlersList& tables)
{
    registerHandlers(*DefHandlers);
    for (int i = 0; i < classes.getCount(); ++i)
        if (const unsigned long error = registerCreator(classes[i], tables))
            return TUL_OBJECT_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

void CObject::setHandlers(const CObjectHandlers* handlers)
{
    attributeIndex = &handlers->getAttributeIndex();
    attributeHandlers = &handlers->getAttributeHandlers();
    eventHandlers = &handlers->getEventHandlers();
    pendingFlags.realloc(handlers->getAttributeHandlerCount());
    if (pendingFlags.getSize() > 0)
        std::memset(pendingFlags.getData(), 0, size_t(pendingFlags.getSize()));
}

void CObject::setNotifyServer(CNotifyServer* server)
{
    notifyServer = server;
    notifyId = server ? server->takeObjectId() : -1;
}

void CObject::makeBridgeHolder(CObjectEventBridge* bridge)
{
    eventBridge = bridge;
    bridgeThread = CPlatformThread::current();
    notBridgeHandler = false;
}

void CObject::setTemplateData(CTemplateData* data) { templateData = data; }

void CObject::fileTemplate(CObject* definition)
{
    templates.insertNode(definition->getStringAttribute(CString(NameAttr)))->value = definition;
}

void CObject::initRoot()
{
    parent = nullptr;
    root = this;
    templateSource = nullptr;
    initialAttributes = nullptr;
    setHandlers(&*DefHandlers);
}

// Names.

bool CObject::splitName(const CString& name, CString& baseName, CString& selector)
{
    const int hash = name.findChar('#');
    if (hash < 0) {
        baseName = name;
        selector = CString::EmptyString;
        return false;
    }
    baseName = name.substr(0, hash);
    selector = name.substr(hash + 1, -1);
    return true;
}

// Adding children.

unsigned long CObject::addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates)
{
    if (readOnly)
        return TUL_OBJECT_NEW_ERROR(fullName, AddChildReadOnly);

    CString baseName;
    CString selector;
    const int requested = splitName(name, baseName, selector) ? selector.getInt(0) : 0;
    // A negative number could never be selected by the name it produces
    // ("k#-1" reads as a step from the highest number), so it is refused.
    if (requested < 0)
        return TUL_OBJECT_NEW_ERROR(fullName, AddChildNegativeNumber, name);
    bool exhausted = false;
    const int number = pickChildNumber(baseName, requested, exhausted);
    if (exhausted)
        return TUL_OBJECT_NEW_ERROR(fullName, AddChildNumbersExhausted, name);

    CString childTag;
    CObject* childTemplate = nullptr;
    CObject* made = makeChild(tag, name, useTemplates, childTag, childTemplate);
    // Until the child is in the array, an exhausted memory releases it
    // again, which also takes it out of what it was entered in.
    CReleaseGuard unfinished(made);

    made->parent = this;
    made->setNotifyServer(notifyServer);
    made->root = root;
    made->tag = childTag;
    made->templateSource = childTemplate;
    made->initialAttributes = nullptr;
    child = made;

    enterChildNumber(baseName, requested, number);
    namedChildren.insertNode(baseName)->value.insertNode(number)->value = made;

    CString childName = baseName;
    if (number != 0) {
        childName.append("#");
        childName.append(itos(number, 0, 10));
    }
    if (fullName.isEmpty()) {
        made->fullName = childName;
    } else {
        made->fullName = fullName;
        made->fullName.append(".");
        made->fullName.append(childName);
    }
    made->attributes.insertNode(NameAttr)->value.setString(childName);
    made->attributes.insertNode(FullNameAttr)->value.setString(made->fullName);

    children.add(made);
    unfinished.dismiss();

    if (const unsigned long error = performAddChild(made))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

// The number the child will get: the requested one when the base name is new
// or the number is free, else the next value of the base name's counter that
// is free. Changes nothing; enterChildNumber records the choice.
int CObject::pickChildNumber(const CString& baseName, int requested, bool& exhausted) const
{
    exhausted = false;
    const auto* counter = nameCounters.findNode(baseName);
    if (!counter)
        return requested;
    const auto* numbers = namedChildren.findNode(baseName);
    int number = requested;
    int last = counter->value;
    while (numbers && numbers->value.findNode(number)) {
        if (last == INT_MAX) {
            exhausted = true;
            return 0;
        }
        number = ++last;
    }
    return number;
}

void CObject::enterChildNumber(const CString& baseName, int requested, int number)
{
    auto* counter = nameCounters.findNode(baseName);
    if (!counter)
        nameCounters.insertNode(baseName)->value = number;
    else if (number != requested)
        counter->value = number;
}

// Makes the object for a new child: from a run-time template named tag when
// asked and one is found, else from the class registered for tag, else a
// plain object.
CObject* CObject::makeChild(const CString& tag, const CString& name, bool useTemplates, CString& childTag,
                            CObject*& childTemplate) const
{
    childTemplate = useTemplates ? findRuntimeTemplate(tag) : nullptr;
    const CString& classTag =
        childTemplate && childTemplate->templateData ? childTemplate->templateData->rootTag : tag;
    if (const auto* creator = Creators->findNode(classTag)) {
        childTag = childTemplate ? classTag : tag;
        return creator->value.create(creator->value.handlers);
    }
    if (!classTag.isWord(TemplateTag) && !classTag.isWord(ContentTag)) {
        const CString narrowName = name.convertToASCII();
        const CString narrowTag = classTag.convertToASCII();
        echoMessage(fullName, TUL_LOG_CREATING_OBJECT, narrowName.getChars(), narrowTag.getChars());
    }
    childTag = tag;
    return create(&*DefHandlers);
}

CObject* CObject::findRuntimeTemplate(const CString& name) const
{
    for (const CObject* object = this; object; object = object->parent)
        if (const auto* entry = object->templates.findNode(name))
            return entry->value.get();
    if (SharedObject)
        if (const auto* entry = SharedObject->templates.findNode(name))
            return entry->value.get();
    return nullptr;
}

unsigned long CObject::performAddChild(CObject*) { return 0; }

// Creating initialised children (the class-independent steps).

unsigned long CObject::checkTemplateRequired(const CString& tag, bool requireTemplate) const
{
    if (requireTemplate && !isTemplateAvailable(tag))
        return TUL_OBJECT_NEW_ERROR(fullName, CreateChildNoTemplate, tag);
    return 0;
}

unsigned long CObject::passCreateError(unsigned long error) const { return TUL_OBJECT_PASS_ERROR(error, fullName); }

unsigned long CObject::refuseChildClass(CObject* child, const CString& tag, const CString& name) const
{
    child->release();
    return TUL_OBJECT_NEW_ERROR(fullName, CreateChildInvalidClass, tag, name);
}

unsigned long CObject::initCreatedChild(CObject* child, const CAttributeMap* initialAttrs, const CAttributeMap* attrs)
{
    child->initialAttributes = initialAttrs;
    if (attrs)
        if (const unsigned long error = child->setAttributes(*attrs, false))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (const unsigned long error = child->init())
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (const unsigned long error = child->initAttrs())
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (const unsigned long error = child->initChilds())
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

// Release and removal.

void CObject::release()
{
    releaseBridges();
    // Each child removes itself from the array as it goes, so the walk runs
    // over a copy (inline for up to 8 children).
    const CArray<CObject*, 8 * sizeof(CObject*)> releasing(children);
    for (int i = releasing.getCount() - 1; i >= 0; --i)
        releasing[i]->release();
    performRelease();
    delete this;
}

void CObject::releaseBridges()
{
    unlistenAll();
    detachSchemes();
}

void CObject::performRelease()
{
    if (parent)
        parent->removeChild(this);
}

void CObject::removeChild(CObject* child)
{
    performRemoveChild(child);
    const int count = children.getCount();
    for (int i = 0; i < count; ++i) {
        if (children[i] != child)
            continue;
        for (int j = i; j + 1 < count; ++j)
            children[j] = children[j + 1];
        children.setItemCount(count - 1);
        break;
    }
    removeNamedChild(child);
    if (child->templateData)
        templates.deleteKey(child->getStringAttribute(CString(NameAttr)));
}

void CObject::performRemoveChild(CObject*) {}

// The entry is found by the child's name, as addChild filed it. An entry
// under that name that holds another object (the child's "name" attribute
// was overwritten) is left alone, and the child's own entry is searched
// instead, so that no entry is left pointing at a released object.
void CObject::removeNamedChild(CObject* child)
{
    CString baseName;
    CString selector;
    // Read without the log of a missing attribute: a child released before
    // addChild named it (memory ran out) has none.
    const CAttribute* nameAttribute = child->findAttribute(CString(NameAttr));
    const CString* nameText = nameAttribute ? nameAttribute->getString() : nullptr;
    const CString name = nameText ? *nameText : CString();
    const int number = splitName(name, baseName, selector) ? selector.getInt(0) : 0;

    auto* group = namedChildren.findNode(baseName);
    auto* entry = group ? group->value.findNode(number) : nullptr;
    if (!entry || entry->value.get() != child) {
        using CNumberMap = CMap<int, cptr<CObject*>>;
        auto entryOf = [child](CNumberMap& numbers) -> CNumberMap::NodeData* {
            for (auto* candidate = numbers.firstNode(); candidate; candidate = numbers.nextNode(candidate))
                if (candidate->value.get() == child)
                    return candidate;
            return nullptr;
        };
        entry = nullptr;
        for (group = namedChildren.firstNode(); group; group = namedChildren.nextNode(group))
            if ((entry = entryOf(group->value)))
                break;
    }
    if (!entry)
        return;
    group->value.deleteNode(entry);
    if (group->value.isEmpty())
        namedChildren.deleteNode(group);
}

// Initialisation.

unsigned long CObject::init()
{
    if (templateSource)
        if (const unsigned long error = CDescriptionLoader::loadTemplateBody(*this, true))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (initialAttributes)
        if (const unsigned long error = setAttributes(*initialAttributes, false))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    state = StateAfterInit;
    return 0;
}

unsigned long CObject::initAttrs()
{
    if (const unsigned long error = updateState())
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    state = StateAfterInitAttrs;
    if (templateSource)
        if (const unsigned long error = CDescriptionLoader::loadTemplateBody(*this, false))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::initChilds()
{
    readOnly = SharedObject == nullptr;
    state = StateAfterInitChilds;
    return 0;
}

unsigned long CObject::updateState()
{
    if (readOnly)
        return 0;
    for (int index = 0; index < pendingFlags.getSize(); ++index) {
        if (!pendingFlags[index])
            continue;
        pendingFlags[index] = 0;
        if (const unsigned long error = (*attributeHandlers)[index](this))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    }
    return 0;
}

bool CObject::isTemplateAvailable(const CString& name) const
{
    for (const CObject* object = this; object; object = object->parent)
        if (object->templates.findNode(name))
            return true;
    return SharedObject && SharedObject->templates.findNode(name);
}

} // namespace tul
