#include "Core/CObject.h"

#include "Core/CConsole.h"
#include "Core/CObjectMessages.h"

namespace tul {

using namespace ObjectTexts;

namespace {

// Replacements of one write. Descriptions need a few; a text that keeps
// bringing in references (an attribute whose value refers to itself) is
// stopped here and stored as it stands.
constexpr int MaxSubstitutions = 256;

} // namespace

// "{...}" substitution. The last "{" and the first "}" after it form the
// reference, so nested references resolve from the inside out and text
// brought in by a replacement is scanned again. Both bounds (the number of
// replacements and the length of the text) leave the text as it stands
// before the replacement that would pass them.
bool CObject::expandReferences(const CString& name, const CString& value, CString& expanded)
{
    CString text = value;
    int replacements = 0;
    for (;;) {
        const int open = text.findLastChar('{');
        if (open < 0 || open == text.getLength() - 1)
            break;
        const int close = text.findChar('}', open + 1);
        if (close < 0)
            break;
        if (replacements == MaxSubstitutions) {
            logSubstitutionLimit(name, replacements);
            break;
        }
        int question = text.findChar('?', open + 1);
        if (question < 0 || question > close)
            question = close;
        const CString spec = text.substr(open + 1, question - open - 1);
        const CString def = question < close ? text.substr(question + 1, close - question - 1) : CString();

        const CString replacement = resolveReference(name, spec, def);
        const int tailLength = text.getLength() - close - 1;
        if (1LL * open + replacement.getLength() + tailLength > MaxSubstitutionLength) {
            logSubstitutionLimit(name, replacements);
            break;
        }
        CString next = text.substr(0, open);
        next.append(replacement);
        next.append(text.substr(close + 1, -1));
        text = next;
        ++replacements;
    }
    if (replacements == 0)
        return false;
    expanded = text;
    return true;
}

void CObject::logSubstitutionLimit(const CString& name, int replacements) const
{
    const CString narrowName = name.convertToASCII();
    echoMessage(fullName, TUL_LOG_SUBSTITUTION_LIMIT, replacements, narrowName.getChars());
}

CString CObject::resolveReference(const CString& name, const CString& spec, const CString& def)
{
    if (spec.isEmpty())
        return getSubstAttr(name, def, false);
    switch (spec.getCharAt(0)) {
    case '@': {
        const CString rest = spec.substr(1, -1);
        return getSubstAttr(rest.isEmpty() ? name : rest, def, true);
    }
    case '*':
        return attachScheme(name, spec.substr(1, -1));
    default:
        return getSubstAttr(spec, def, false);
    }
}

const CString& CObject::getSubstAttr(const CString& spec, const CString& def, bool localOnly) const
{
    if (spec.isEmpty())
        return def;
    const CObject* start = this;
    CString attrName;
    if (spec.getCharAt(0) == '/') {
        const int blank = spec.findChar(' ');
        if (blank < 0)
            return def;
        start = findObjectInternal(spec.substr(1, blank - 1));
        if (!start)
            return def;
        attrName = spec.substr(blank + 1, -1);
    } else {
        attrName = spec;
    }
    for (const CObject* object = start; object; object = localOnly ? nullptr : object->parent) {
        if (const CAttribute* attribute = object->findAttribute(attrName)) {
            const CString* text = attribute->getString();
            return text ? *text : CString::EmptyString;
        }
    }
    return def;
}

// Schemes.

CObject* CObject::findSchemeObject(const CString& word, bool highestNumber) const
{
    if (word.getCharAt(0) == '/')
        return findObjectInternal(word.substr(1, -1));
    for (const CObject* object = this; object; object = object->parent) {
        const auto* group = object->namedChildren.findNode(word);
        if (!group || group->value.isEmpty())
            continue;
        return (highestNumber ? group->value.lastNode() : group->value.firstNode())->value.get();
    }
    return nullptr;
}

const CString& CObject::attachScheme(const CString& attrName, const CString& words)
{
    CStructArray<CString> parts;
    words.split(parts, ' ', true);
    if (parts.getCount() < 2)
        return CString::EmptyString;
    CObject* scheme = findSchemeObject(parts[0], false);
    if (!scheme || scheme->readOnly || scheme == this)
        return CString::EmptyString;

    const CString& schemeAttr = parts[1];
    scheme->schemeListeners.insertNode(this)->value.insertNode(schemeAttr)->value = attrName;
    attachedSchemes.insertNode(scheme)->value = 0;

    if (schemeAttr.isWord(SchemeAttr))
        return CString::EmptyString;
    const CAttribute* attribute = scheme->findAttribute(schemeAttr);
    const CString* text = attribute ? attribute->getString() : nullptr;
    return text ? *text : CString::EmptyString;
}

unsigned long CObject::processSchemeAttribute(const CString& request, bool immediate)
{
    CStructArray<CString> words;
    request.split(words, ' ', true);
    if (words.getCount() == 0)
        return 0;
    CObject* scheme = findSchemeObject(words[0], true);
    if (!scheme)
        return 0;
    if (scheme->readOnly)
        return TUL_OBJECT_NEW_ERROR(fullName, SchemeReadOnly, words[0]);
    if (scheme == this)
        return TUL_OBJECT_NEW_ERROR(fullName, SchemeCircular, words[0]);

    CMap<CString, CString>& mapping = scheme->schemeListeners.insertNode(this)->value;
    // Entered at once, so that a copy that fails below still leaves a link
    // that releaseBridges can dissolve.
    attachedSchemes.insertNode(scheme)->value = 0;

    if (words.getCount() == 1) {
        for (const auto* node = scheme->attributes.firstNode(); node; node = scheme->attributes.nextNode(node))
            if (const unsigned long error = setAttribute(node->key, node->value, immediate))
                return TUL_OBJECT_PASS_ERROR(error, fullName);
        return 0;
    }
    for (int i = 1; i < words.getCount(); ++i) {
        CStructArray<CString> names;
        words[i].split(names, '=', true);
        if (names.getCount() == 0)
            continue;
        const CString& schemeName = names[0];
        const CString& ownName = names.getCount() > 1 ? names[1] : names[0];
        mapping.insertNode(schemeName)->value = ownName;
        if (schemeName.isWord(SchemeAttr))
            continue;
        if (const CAttribute* attribute = scheme->findAttribute(schemeName))
            if (const unsigned long error = setAttribute(ownName, *attribute, immediate))
                return TUL_OBJECT_PASS_ERROR(error, fullName);
    }
    return 0;
}

// Dissolves the scheme links in both directions: this object leaves every
// scheme it follows, and its own followers forget it, so that neither side
// is left pointing at a released object whichever goes first.
void CObject::detachSchemes()
{
    for (auto* entry = attachedSchemes.firstNode(); entry; entry = attachedSchemes.nextNode(entry))
        entry->key->schemeListeners.deleteKey(this);
    attachedSchemes.removeAll();
    for (auto* entry = schemeListeners.firstNode(); entry; entry = schemeListeners.nextNode(entry))
        entry->key->attachedSchemes.deleteKey(this);
    schemeListeners.removeAll();
}

} // namespace tul
