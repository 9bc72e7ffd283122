#include "Core/CObject.h"

#include "Core/CObjectMessages.h"

namespace tul {

using namespace ObjectTexts;

namespace {

// parent's full name, "." and the rest; just the rest under a root, whose
// full name is empty (as children of a root are named).
CString joinName(const CString& parentName, const CString& rest)
{
    if (parentName.isEmpty())
        return rest;
    CString joined = parentName;
    joined.append(".");
    joined.append(rest);
    return joined;
}

} // namespace

// Where a path walk ended: at an object (Found), at the object under which a
// named segment has no child (Missing, with the index where that segment
// starts), or outside any tree (Nowhere).
struct CObject::CPathWalk {
    enum Result { Found, Missing, Nowhere };
    Result result;
    const CObject* object;
    int segmentStart;
};

CObject::CPathWalk CObject::walkPath(const CString& path) const
{
    const CPathWalk nowhere{CPathWalk::Nowhere, nullptr, 0};
    const int length = path.getLength();
    const CObject* current = root;
    int position = 0;
    if (length > 0 && (path.getCharAt(0) == '.' || path.getCharAt(0) == '^')) {
        current = this;
    } else if (path.startsWith(SharedPrefix)) {
        if (!SharedObject)
            return nowhere;
        current = SharedObject->root ? SharedObject->root : SharedObject;
        position = SharedPrefixLength;
    }
    if (!current)
        return nowhere;

    int segmentStart = position;
    for (int i = position; i < length; ++i) {
        switch (path.getCharAt(i)) {
        case '/':
            // Back to the root of the tree the lookup started in.
            current = root;
            if (!current)
                return nowhere;
            segmentStart = i + 1;
            break;
        case '^':
            if (!current->parent)
                return nowhere;
            current = current->parent;
            if (i == length - 1)
                return CPathWalk{CPathWalk::Found, current, 0};
            segmentStart = i + 1;
            break;
        case '.':
            if (i == segmentStart) {
                if (i == length - 1)
                    return CPathWalk{CPathWalk::Found, current, 0};
            } else {
                const CObject* child = current->getNamedChild(path.substr(segmentStart, i - segmentStart));
                if (!child)
                    return CPathWalk{CPathWalk::Missing, current, segmentStart};
                current = child;
            }
            segmentStart = i + 1;
            break;
        default:
            break;
        }
    }
    if (segmentStart >= length)
        return nowhere;
    const CObject* child = current->getNamedChild(path.substr(segmentStart, -1));
    if (!child)
        return CPathWalk{CPathWalk::Missing, current, segmentStart};
    return CPathWalk{CPathWalk::Found, child, 0};
}

CObject* CObject::findObjectInternal(const CString& path) const
{
    const CPathWalk walk = walkPath(path);
    return walk.result == CPathWalk::Found ? const_cast<CObject*>(walk.object) : nullptr;
}

CString CObject::buildObjectName(const CString& path) const
{
    const CPathWalk walk = walkPath(path);
    switch (walk.result) {
    case CPathWalk::Found:
        return walk.object->fullName;
    case CPathWalk::Missing:
        return joinName(walk.object->fullName, path.substr(walk.segmentStart, -1));
    default:
        return CString();
    }
}

void CObject::expandObjectName(const CString& path, CString& out) const
{
    const CObject* found = findObjectInternal(path);
    out = found ? found->fullName : CString::EmptyString;
}

// Without "#": the lowest numbered child of the base name. "#+n" steps n up
// from the lowest, "#-n" n down from the highest, any other "#n" is the
// number n exactly. An empty selector ("k#") selects nothing.
CObject* CObject::getNamedChild(const CString& name) const
{
    CString baseName;
    CString selector;
    const bool numbered = splitName(name, baseName, selector);
    const auto* group = namedChildren.findNode(baseName);
    if (!group || group->value.isEmpty())
        return nullptr;
    const CMap<int, cptr<CObject*>>& numbers = group->value;
    if (!numbered)
        return numbers.firstNode()->value.get();
    if (selector.isEmpty())
        return nullptr;

    const int sign = selector.getCharAt(0);
    if (sign == '+' || sign == '-') {
        const int steps = selector.substr(1, -1).getInt(0);
        const auto* node = sign == '+' ? numbers.firstNode() : numbers.lastNode();
        for (int i = 0; node && i < steps; ++i)
            node = sign == '+' ? numbers.nextNode(node) : numbers.prevNode(node);
        return node ? node->value.get() : nullptr;
    }
    const auto* node = numbers.findNode(selector.getInt(0));
    return node ? node->value.get() : nullptr;
}

// Full-name prefix tests; they look at the names only, not at the tree.

bool CObject::descendsFrom(const CString& name) const
{
    if (name.isEmpty())
        return true;
    const int length = name.getLength();
    return fullName.getLength() > length && fullName.getCharAt(length) == '.' && fullName.substr(0, length) == name;
}

bool CObject::descendsFromOrEqual(const CString& name) const { return fullName == name || descendsFrom(name); }

// Typed lookups: the parts that do not depend on the class.

unsigned long CObject::findForLookup(const CString& path, CObject*& found) const
{
    found = findObjectInternal(path);
    if (!found)
        return TUL_OBJECT_NEW_ERROR(fullName, FindCheckedFindError, path, buildObjectName(path));
    return 0;
}

unsigned long CObject::lookupCastError(const CString& path) const
{
    return TUL_OBJECT_NEW_ERROR(fullName, FindCheckedCastError, path, buildObjectName(path));
}

unsigned long CObject::findByAttrForLookup(const CString& attrName, bool required, CObject*& found,
                                           bool& empty) const
{
    const CString path = getStringAttribute(attrName);
    empty = path.isEmpty();
    if (empty)
        return required ? TUL_OBJECT_NEW_ERROR(fullName, FindByAttrAttrEmpty, attrName) : 0;
    found = findObjectInternal(path);
    if (!found)
        return TUL_OBJECT_NEW_ERROR(fullName, FindByAttrFindError, attrName, path, buildObjectName(path));
    return 0;
}

unsigned long CObject::attrCastError(const CString& attrName) const
{
    const CString path = getStringAttribute(attrName);
    return TUL_OBJECT_NEW_ERROR(fullName, FindByAttrCastError, attrName, path, buildObjectName(path));
}

} // namespace tul
