#include "Core/CObject.h"

#include "Core/CConsole.h"
#include "Core/CObjectMessages.h"

namespace tul {

using namespace ObjectTexts;

namespace {

// Bounds of one write's propagation through schemes. Followers that follow
// each other (directly or around a longer cycle) would pass a write along
// without end; legitimate chains (a view following its parent, which follows
// its own parent) are a handful deep.
constexpr int MaxSchemeDepth = 64;
constexpr int MaxSchemeUpdates = 100000;

// The propagation under way on this thread, from its outermost write.
struct CSchemeUpdates {
    int depth = 0;
    int updates = 0;
    bool reported = false;
};
thread_local CSchemeUpdates SchemeUpdates;

class CSchemeUpdateKeeper {
public:
    CSchemeUpdateKeeper()
    {
        if (SchemeUpdates.depth == 0)
            SchemeUpdates = CSchemeUpdates{};
        ++SchemeUpdates.depth;
    }
    ~CSchemeUpdateKeeper() { --SchemeUpdates.depth; }
    CSchemeUpdateKeeper(const CSchemeUpdateKeeper&) = delete;
    CSchemeUpdateKeeper& operator=(const CSchemeUpdateKeeper&) = delete;

    static bool exceeded()
    {
        return SchemeUpdates.depth > MaxSchemeDepth || SchemeUpdates.updates >= MaxSchemeUpdates;
    }
};

} // namespace

// Reading.

const CAttribute* CObject::findAttribute(const CString& name) const
{
    const auto* node = attributes.findNode(name);
    return node ? &node->value : nullptr;
}

void CObject::logMissingAttribute(const CString& name, const char* format) const
{
    const CString narrowName = name.convertToASCII();
    echoMessage(fullName, format, narrowName.getChars());
}

const CString& CObject::getStringAttribute(const CString& name) const
{
    const CAttribute* attribute = findAttribute(name);
    if (!attribute) {
        logMissingAttribute(name, TUL_LOG_ATTR_NOT_FOUND_STRING);
        return CString::EmptyString;
    }
    const CString* text = attribute->getString();
    return text ? *text : CString::EmptyString;
}

CString CObject::getStringAttribute(const CString& name, const CString& def) const
{
    const CAttribute* attribute = findAttribute(name);
    if (!attribute) {
        logMissingAttribute(name, TUL_LOG_ATTR_NOT_FOUND_STRING);
        return def;
    }
    const CString* text = attribute->getString();
    return text ? *text : CString();
}

int CObject::getIntAttribute(const CString& name, int def) const
{
    const CAttribute* attribute = findAttribute(name);
    if (!attribute) {
        logMissingAttribute(name, TUL_LOG_ATTR_NOT_FOUND_INT);
        return def;
    }
    return attribute->getInt(def);
}

bool CObject::getBoolAttribute(const CString& name, bool def) const
{
    const CAttribute* attribute = findAttribute(name);
    if (!attribute) {
        logMissingAttribute(name, TUL_LOG_ATTR_NOT_FOUND_BOOL);
        return def;
    }
    return attribute->getBool(def);
}

double CObject::getDoubleAttribute(const CString& name, double def) const
{
    const CAttribute* attribute = findAttribute(name);
    if (!attribute) {
        logMissingAttribute(name, TUL_LOG_ATTR_NOT_FOUND_DOUBLE);
        return def;
    }
    return attribute->getDouble(def);
}

void* CObject::getPointerAttribute(const CString& name, void* def) const
{
    const CAttribute* attribute = findAttribute(name);
    if (!attribute) {
        logMissingAttribute(name, TUL_LOG_ATTR_NOT_FOUND_POINTER);
        return def;
    }
    return attribute->getPointer(def);
}

// Writing. Every setter stores first, then runs the change step; the value
// stays stored when a handler or a follower fails.

// The string setter: "{...}" references are expanded before anything is
// stored, so that a reference to the attribute being set still sees the old
// value (or the nearest ancestor's).
unsigned long CObject::setAttribute(const CString& name, const CString& value, bool immediate)
{
    if (readOnly || name.isEmpty())
        return 0;
    CString expanded;
    const bool replaced = expandReferences(name, value, expanded);
    return setRawAttribute(name, replaced ? expanded : value, immediate);
}

unsigned long CObject::setRawAttribute(const CString& name, const CString& value, bool immediate)
{
    if (readOnly || name.isEmpty())
        return 0;
    CAttribute& stored = attributes.insertNode(name)->value;
    stored.setString(value);
    if (const unsigned long error = changeAttribute(name, stored, immediate))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

// A string value goes through the string setter's expansion; a value without
// references keeps the cached forms it carries, and a copy of a non-string
// value drops its cached text.
unsigned long CObject::setAttribute(const CString& name, const CAttribute& value, bool immediate)
{
    if (readOnly || name.isEmpty())
        return 0;
    CString expanded;
    const bool replaced =
        value.getType() == CAttribute::TypeString && expandReferences(name, *value.getString(), expanded);
    CAttribute& stored = attributes.insertNode(name)->value;
    if (replaced)
        stored.setString(expanded);
    else
        stored = value;
    if (const unsigned long error = changeAttribute(name, stored, immediate))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::setAttribute(const CString& name, double value, bool immediate)
{
    if (readOnly || name.isEmpty())
        return 0;
    CAttribute& stored = attributes.insertNode(name)->value;
    stored.setDouble(value);
    if (const unsigned long error = changeAttribute(name, stored, immediate))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::setAttribute(const CString& name, int value, bool immediate)
{
    if (readOnly || name.isEmpty())
        return 0;
    CAttribute& stored = attributes.insertNode(name)->value;
    stored.setInt(value);
    if (const unsigned long error = changeAttribute(name, stored, immediate))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::setAttribute(const CString& name, void* value, bool immediate)
{
    if (readOnly || name.isEmpty())
        return 0;
    CAttribute& stored = attributes.insertNode(name)->value;
    stored.setPointer(value);
    if (const unsigned long error = changeAttribute(name, stored, immediate))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::setAttributes(const CAttributeMap& attrs, bool update)
{
    if (readOnly)
        return 0;
    for (const auto* node = attrs.firstNode(); node; node = attrs.nextNode(node))
        if (const unsigned long error = setAttribute(node->key, node->value, false))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    if (update)
        if (const unsigned long error = updateState())
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

// The change step: the attribute's handler runs now or is marked pending,
// and only then do the followers hear of the value. A failing handler keeps
// the followers from hearing of it.
unsigned long CObject::changeAttribute(const CString& name, const CAttribute& stored, bool immediate)
{
    const auto* index = attributeIndex ? attributeIndex->findNode(name) : nullptr;
    if (index) {
        if (!immediate) {
            pendingFlags[index->value] = 1;
        } else if (const unsigned long error = (*attributeHandlers)[index->value](this)) {
            return TUL_OBJECT_PASS_ERROR(error, fullName);
        }
    }
    if (const unsigned long error = updateSchemedObjects(name, stored))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

unsigned long CObject::updateSchemedObjects(const CString& name, const CAttribute& value)
{
    if (schemeListeners.isEmpty())
        return 0;
    const CSchemeUpdateKeeper keeper;
    if (CSchemeUpdateKeeper::exceeded()) {
        if (!SchemeUpdates.reported) {
            SchemeUpdates.reported = true;
            const CString narrowName = name.convertToASCII();
            echoMessage(fullName, TUL_LOG_SCHEME_LIMIT, MaxSchemeDepth, MaxSchemeUpdates, narrowName.getChars());
        }
        return 0;
    }
    for (auto* entry = schemeListeners.firstNode(); entry; entry = schemeListeners.nextNode(entry)) {
        CObject* listener = entry->key.get();
        const CMap<CString, CString>& mapping = entry->value;
        CString listenerName;
        if (mapping.isEmpty()) {
            listenerName = name;
        } else if (const auto* mapped = mapping.findNode(name)) {
            listenerName = mapped->value;
        } else {
            continue;
        }
        ++SchemeUpdates.updates;
        if (const unsigned long error = listener->onSchemeAttributeChange(this, listenerName, value))
            return TUL_OBJECT_PASS_ERROR(error, fullName);
    }
    return 0;
}

unsigned long CObject::onSchemeAttributeChange(CObject*, const CString& name, const CAttribute& value)
{
    if (const unsigned long error = setAttribute(name, value, true))
        return TUL_OBJECT_PASS_ERROR(error, fullName);
    return 0;
}

} // namespace tul
