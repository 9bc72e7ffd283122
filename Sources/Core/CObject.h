#pragma once

#include "Core/CArray.h"
#include "Core/CAttribute.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CDescriptionLoader.h"
#include "Core/CMap.h"
#include "Core/CObjectHandlers.h"
#include "Core/CPtrKeeper.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"

#include <cstdint>
#include <type_traits>

namespace tul {

class CObject;
class CNotifyServer;
class CObjectEventBridge;

// Maps keyed by object order their keys by address, as unsigned numbers.
template <>
struct CMapKeyTraits<cptr<CObject*>> {
    static int compare(const cptr<CObject*>& a, const cptr<CObject*>& b)
    {
        const auto x = reinterpret_cast<uintptr_t>(a.get());
        const auto y = reinterpret_cast<uintptr_t>(b.get());
        return (x > y) - (x < y);
    }
};

// An object of a tree: a class tag, a name unique among its siblings, a full
// name made of its ancestors' names ("plugin.audio-env"), typed attributes,
// children in the order they were added, and through its class the tables of
// attribute and event handlers. Every object class derives from CObject and
// is made by tag through the class registry; a tag without a class yields a
// plain CObject, so any description loads.
//
// A tree has no lock: one thread at a time changes it (adds, releases, sets
// attributes). Only the draw of a notify id is synchronised, in the tree's
// notify server.
//
// A subclass registers its handlers in a static registerHandlers that calls
// CObject's first, has a static create that returns createBound<itself>
// unless its creation needs more, is filed with both in its library's class
// list (registerCoreClasses, registerAudioClasses, ...), overrides the
// initialisation steps and releaseBridges calling the base version first, and
// reaches the object's state through the public accessors and the protected
// operations; the data members are CObject's own.
class CObject : public CCheckedObject {
public:
    using CAttributeMap = CMap<CString, CAttribute>;

    // A registry entry: the class's create function and its handler tables.
    struct CObjectCreator {
        CObject* (*create)(const CObjectHandlers* handlers) = nullptr;
        CObjectHandlers* handlers = nullptr;
    };

    // The string table of one embedded description and the stored body of a
    // run-time template, built and read by the description loader.
    using CStringMap = CDescriptionLoader::CStringMap;
    using CTemplateData = CDescriptionLoader::CTemplateData;

    // How far an object has come through its initialisation. Other code tests
    // it to learn whether an object is past a step (a handler that must not
    // act before the attributes are initialised tests for a state above
    // StateAfterInitAttrs).
    enum CInitState : int {
        StateCreated = 0,         // made by its class's create function
        StateAfterInit = 1,       // init has run
        StateAfterInitAttrs = 2,  // initAttrs has run: no handler is pending
        StateAfterInitChilds = 3, // initChilds has run
        StateLoaded = 4,          // the loader initialised it and its whole subtree
    };

    // The longest text, in characters, that "{...}" substitution makes of
    // one value; a replacement that would pass it stops the expansion, as the
    // bound on the number of replacements does. Far above any value of a
    // description, and above the 61,440 bytes of the longest text a stored
    // setting holds; it keeps values that double with every reference from
    // taking memory and time that grow exponentially with a description's
    // size.
    static constexpr int MaxSubstitutionLength = 1 << 16;

    // Process-wide: the root of the shared tree (null until the start-up
    // makes it), the tables of plain objects, and the class registry.
    static CObject* SharedObject;
    static CStaticInstance<CObjectHandlers> DefHandlers;
    static CStaticInstance<CMap<CString, CObjectCreator>> Creators;

    CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    // Frees the members; a root (no parent) deletes its notify server.
    // Children are not touched: release has released them before.
    virtual ~CObject();

    // The three initialisation steps, called in this order after the object
    // has joined its tree; overrides call the base version first.
    [[nodiscard]] virtual unsigned long init();
    [[nodiscard]] virtual unsigned long initAttrs();
    [[nodiscard]] virtual unsigned long initChilds();
    // Hook called by addChild once a child is linked and named.
    [[nodiscard]] virtual unsigned long performAddChild(CObject* child);
    // Forgets a child on this side (does not release it).
    virtual void removeChild(CObject* child);
    // Hook called first by removeChild.
    virtual void performRemoveChild(CObject* child);
    // Detaches the object from what refers to it: every listen (also calls
    // of it still pending in dispatches under way) and its scheme links in
    // both directions. Subclasses detach their own bridges and call this.
    virtual void releaseBridges();
    // Asks the parent, if any, to remove this object.
    virtual void performRelease();
    // A scheme this object follows changed an attribute that maps to `name`;
    // the default stores the value with its handler run at once.
    [[nodiscard]] virtual unsigned long onSchemeAttributeChange(CObject* scheme, const CString& name, const CAttribute& value);
    // The handler of "release-child-bridged": releases the descendant whose
    // path is the parameter "sender", unless "sender-id" is given and names
    // another object (a newer one that took the name since).
    [[nodiscard]] virtual unsigned long onReleaseChildBridged(CAttributeMap& params);

    // Classes and handler tables.
    static CObject* create(const CObjectHandlers* handlers);
    // The create function of a class that needs nothing beyond its
    // constructor: a new T bound to its class's handler tables.
    template <class T>
    static CObject* createBound(const CObjectHandlers* handlers)
    {
        T* object = new T;
        // Handler tables that cannot be had take the object with them.
        CPtrKeeper<CObject*> owned(object);
        object->setHandlers(handlers);
        return owned.release();
    }
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_PARAMS_THUNK(CObject, ReleaseChildBridged)
    // Makes a handler table for the entry, owned by tables, to be filled by
    // the entry's function on first use, and files the creator under the
    // entry's tag; a tag registered before fails.
    [[nodiscard]] static unsigned long registerCreator(const CObjectClassEntry& entry, CObjectHandlersList& tables);
    // CObject's own handlers into DefHandlers, then every class of the list
    // in order; stops at the first failure.
    [[nodiscard]] static unsigned long registerClasses(const CObjectClassList& classes, CObjectHandlersList& tables);

    // Tree.
    void setHandlers(const CObjectHandlers* handlers);
    void setNotifyServer(CNotifyServer* server);
    void initRoot();
    // Makes, links and names a child. A name may carry "#" and a number; a
    // taken name gets the next free number. Does not initialise the child.
    [[nodiscard]] unsigned long addChild(CObject*& child, const CString& tag, const CString& name, bool useTemplates);
    // Makes an initialised child of class T (a run-time template named tag
    // is preferred over the class registered for tag).
    template <class T>
    [[nodiscard]] unsigned long createChild(T*& child, const CString& tag, const CString& name, bool requireTemplate,
                              const CAttributeMap* initialAttrs, const CAttributeMap* attrs);
    template <class T>
    [[nodiscard]] unsigned long createChild(cptr<T*>& child, const CString& tag, const CString& name, bool requireTemplate,
                              const CAttributeMap* initialAttrs, const CAttributeMap* attrs);
    // Destroys the object and its subtree: bridges, then the children from
    // last to first, then the unlinking from the parent, then the object.
    void release();
    // Releases an object not yet in its place when the scope ends before
    // dismiss (an exhausted memory on the way).
    class CReleaseGuard {
    public:
        explicit CReleaseGuard(CObject* object) : object(object) {}
        ~CReleaseGuard()
        {
            if (object)
                object->release();
        }
        CReleaseGuard(const CReleaseGuard&) = delete;
        CReleaseGuard& operator=(const CReleaseGuard&) = delete;
        void dismiss() { object = nullptr; }

    private:
        CObject* object;
    };
    // Removes the child's entry from the named children (found by its name).
    void removeNamedChild(CObject* child);

    // Events. Senders and listeners are named by full names. Without a
    // dispatcher an object neither sends nor receives; its listens are only
    // recorded.
    // Sends the event under this object's full name; 0 without a dispatcher.
    [[nodiscard]] unsigned long sendEvent(const CString& event, CAttributeMap& params, bool alwaysBridged);
    [[nodiscard]] unsigned long sendEvent(const CString& event, bool alwaysBridged);
    // Listens to the sender's event with the class's handler procName. A
    // name the class lacks is logged and declares nothing; a second listen
    // of the same sender and event keeps the first handler.
    void listenObject(const CString& sender, const CString& event, const CString& procName);
    void unlistenObject(const CString& sender, const CString& event);
    void unlistenAll();
    // Runs the class's event handler of that name on this object; 0 and
    // nothing done when the class has none.
    [[nodiscard]] unsigned long runEvent(const CString& procName, CAttributeMap& params);
    [[nodiscard]] unsigned long runEvent(const CString& procName);
    // The id of the object's dispatcher (-1 without one).
    int getNotifyServerId() const;
    // The bridge holder of this object (itself or its nearest ancestor that
    // holds an event bridge) with its thread and bridge, or null; the
    // outputs are written only when one is found.
    CObject* locateEventBridge(unsigned long& thread, CObjectEventBridge*& bridge) const;
    // Runs the handler procName of this object through its bridge holder,
    // later on the holder's thread, even when called on that thread. An
    // error of the hand-over is logged and dropped.
    void runEventBridged(const CString& sender, const CString& procName, CAttributeMap& params);
    // Asks the parent, through its bridge holder, to release this object
    // later; the call returns at once. Nothing happens without a holder.
    void releaseBridged();

    // Initialisation state and names.
    // Runs the pending attribute handlers in handler-table order.
    [[nodiscard]] unsigned long updateState();
    bool isTemplateAvailable(const CString& name) const;
    bool descendsFrom(const CString& name) const;
    bool descendsFromOrEqual(const CString& name) const;
    // The full name that the path designates, whether or not it exists yet;
    // empty when the path leaves the tree.
    CString buildObjectName(const CString& path) const;
    void expandObjectName(const CString& path, CString& out) const;

    // Attribute access. Getters log a missing attribute ("attr not found")
    // and return the default; a value without the wanted form gives the
    // default silently.
    const CAttribute* findAttribute(const CString& name) const;
    // The attribute's string slot itself (or the empty string); it shows
    // later settings and must not outlive the object.
    const CString& getStringAttribute(const CString& name) const;
    CString getStringAttribute(const CString& name, const CString& def) const;
    int getIntAttribute(const CString& name, int def) const;
    bool getBoolAttribute(const CString& name, bool def) const;
    double getDoubleAttribute(const CString& name, double def) const;
    void* getPointerAttribute(const CString& name, void* def) const;

    // Setters store the value, then run the attribute's handler now
    // (immediate) or mark it pending, then pass the value to the objects that
    // follow this one as a scheme. A read-only object and an empty name
    // accept a set without change.
    [[nodiscard]] unsigned long setAttribute(const CString& name, const CString& value, bool immediate);
    // The string setter without "{...}" expansion: stores the text as it
    // stands, for text that comes from outside the descriptions (a stored
    // setting), which must neither read attributes nor attach schemes.
    [[nodiscard]] unsigned long setRawAttribute(const CString& name, const CString& value, bool immediate);
    [[nodiscard]] unsigned long setAttribute(const CString& name, const CAttribute& value, bool immediate);
    [[nodiscard]] unsigned long setAttribute(const CString& name, double value, bool immediate);
    [[nodiscard]] unsigned long setAttribute(const CString& name, int value, bool immediate);
    [[nodiscard]] unsigned long setAttribute(const CString& name, void* value, bool immediate);
    [[nodiscard]] unsigned long setAttributes(const CAttributeMap& attrs, bool update);
    [[nodiscard]] unsigned long updateSchemedObjects(const CString& name, const CAttribute& value);

    // Substitution and schemes.
    // The value of one "{...}" specifier: an attribute name, or "/", a
    // path, a blank and a name; searched up the ancestors unless localOnly.
    const CString& getSubstAttr(const CString& spec, const CString& def, bool localOnly) const;
    // Makes this object's attribute attrName follow the scheme attribute
    // named by words ("<scheme> <attribute>"); returns its current text.
    const CString& attachScheme(const CString& attrName, const CString& words);
    // Follows all attributes of a scheme, or those listed ("a b=c"), and
    // copies their current values.
    [[nodiscard]] unsigned long processSchemeAttribute(const CString& request, bool immediate);

    // Binary descriptions.
    // Loads the description filed or stored under name into this object:
    // its top element's attributes become this object's, its children
    // become children, each initialised as it loads. init asks for this
    // object's own init, initAttrs and initChilds as well. A failure leaves
    // what was loaded before it in place.
    [[nodiscard]] unsigned long loadXMLData(const CString& name, bool init);
    // Reads one node record at p (its 4-byte prefix of tag and name skipped
    // when skipPrefix) into this object and advances p past it; never reads
    // at or beyond end. strings holds the description's strings; inPlace
    // tells that template bodies may point into the bytes at p.
    [[nodiscard]] unsigned long loadXMLDataInner(const unsigned char*& p, const unsigned char* end, CStringMap* strings,
                                   bool inPlace, bool doInit, bool skipPrefix, bool skipAttrs, bool skipChilds);

    // Paths and lookup.
    CObject* findObjectInternal(const CString& path) const;
    CObject* getNamedChild(const CString& name) const;
    // P is a pointer to a class derived from CObject.
    template <class P>
    [[nodiscard]] unsigned long findObjectChecked(cptr<P>& out, const CString& path);
    template <class P>
    [[nodiscard]] unsigned long findObjectChecked(cptr<P>& out, const CString& path) const;
    template <class P>
    [[nodiscard]] unsigned long findObjectByAttr(cptr<P>& out, const CString& attrName, bool required);
    template <class P>
    [[nodiscard]] unsigned long findObjectByAttr(cptr<P>& out, const CString& attrName, bool required) const;

    // Accessors.
    const CString& getFullName() const { return fullName; }
    const CString& getTag() const { return tag; }
    CObject* getParent() const { return parent; }
    CObject* getRoot() const { return root; }
    int getChildCount() const { return children.getCount(); }
    CObject* getChild(int index) const { return children[index]; }
    CInitState getState() const { return state; }
    bool isReadOnly() const { return readOnly; }
    int getNotifyId() const { return notifyId; }
    CNotifyServer* getNotifyServer() const { return notifyServer; }
    CObject* getTemplateSource() const { return templateSource; }
    const CTemplateData* getTemplateData() const { return templateData.get(); }
    const CAttributeMap& getAttributes() const { return attributes; }

protected:
    // What subclasses may do beyond the public interface. Everything else of
    // the object's state is reached through the accessors above.

    // Makes this object the bridge holder of its subtree: the bridge (not
    // owned; the subclass deletes it) and the calling thread become those of
    // every object at or below it that has no nearer holder. Called once, on
    // the thread that created the object, by a CObjectEventBridgeHandler.
    void makeBridgeHolder(CObjectEventBridge* bridge);
    // Makes this object the definition of a run-time template with that
    // stored body, which it owns from now on.
    void setTemplateData(CTemplateData* data);
    // Files a template definition (a child of this object that holds
    // template data) under its name, where children made by tag below this
    // object look for it; removing the child unfiles it.
    void fileTemplate(CObject* definition);

private:
    // The loader fills objects as their own steps would: it stores
    // attributes without handlers and sets the loaded state.
    friend class CDescriptionLoader;

    void setState(CInitState newState) { state = newState; }

    // The class tables (not owned).
    const CMap<CString, int>* attributeIndex = nullptr;
    const CObjectHandlers::CHandlerArray* attributeHandlers = nullptr;
    CAttributeMap attributes;
    // One byte per attribute handler of the class: set while it is pending.
    CBuffer<unsigned char, 32> pendingFlags;
    // Owned: released by release, never by the destructor.
    CArray<CObject*, 8 * sizeof(CObject*)> children;
    // Set on bridge holders only; not owned (the holder's class deletes it).
    CObjectEventBridge* eventBridge = nullptr;
    const CMap<CString, CEventHandler>* eventHandlers = nullptr;
    CString fullName;
    CInitState state = StateCreated;
    bool readOnly = false;
    CPtrKeeper<CTemplateData*> templateData;
    // The creation attributes of createChild, applied by init (not owned).
    const CAttributeMap* initialAttributes = nullptr;
    CObject* templateSource = nullptr;
    // Per base name, the highest number handed out; never lowered.
    CMap<CString, int> nameCounters;
    CMap<CString, CMap<int, cptr<CObject*>>> namedChildren;
    // Sender full name to event name to handler: the events listened to.
    CMap<CString, CMap<CString, CEventHandler>> listenedEvents;
    // Shared by the tree; owned by a root without a parent.
    CNotifyServer* notifyServer = nullptr;
    CObject* parent = nullptr;
    CObject* root = nullptr;
    // Fixed when the object joins a tree; -1 without a dispatcher.
    int notifyId = -1;
    CString tag;
    // Run-time templates defined under this object, by name (not owned).
    CMap<CString, cptr<CObject*>> templates;
    // On a bridge holder: the thread that created it (CPlatformThread).
    unsigned long bridgeThread = 0;
    // False on a bridge holder.
    bool notBridgeHandler = true;
    // Followers: listener to (scheme attribute name to listener attribute
    // name); an empty mapping follows every attribute under its own name.
    CMap<cptr<CObject*>, CMap<CString, CString>> schemeListeners;
    // The schemes this object follows (value always 0).
    CMap<cptr<CObject*>, int> attachedSchemes;

    // Splits a child name at its first "#" into the base name and the text
    // after it; tells whether there was a "#".
    static bool splitName(const CString& name, CString& baseName, CString& selector);

    // Steps of addChild.
    CObject* makeChild(const CString& tag, const CString& name, bool useTemplates, CString& childTag,
                       CObject*& childTemplate) const;
    CObject* findRuntimeTemplate(const CString& name) const;
    int pickChildNumber(const CString& baseName, int requested, bool& exhausted) const;
    void enterChildNumber(const CString& baseName, int requested, int number);
    // Steps of createChild that do not depend on the class.
    [[nodiscard]] unsigned long checkTemplateRequired(const CString& tag, bool requireTemplate) const;
    [[nodiscard]] unsigned long passCreateError(unsigned long error) const;
    [[nodiscard]] unsigned long refuseChildClass(CObject* child, const CString& tag, const CString& name) const;
    [[nodiscard]] unsigned long initCreatedChild(CObject* child, const CAttributeMap* initialAttrs, const CAttributeMap* attrs);

    // The attribute change step: handler now or pending, then followers.
    [[nodiscard]] unsigned long changeAttribute(const CString& name, const CAttribute& stored, bool immediate);
    // Expands the "{...}" references of value for attribute name; tells
    // whether any reference was replaced.
    bool expandReferences(const CString& name, const CString& value, CString& expanded);
    CString resolveReference(const CString& name, const CString& spec, const CString& def);
    // The one log line of both substitution bounds.
    void logSubstitutionLimit(const CString& name, int replacements) const;
    // The scheme that the first word of a request names: "/" and a path, or
    // the base name of children of this object or its nearest ancestor with
    // such children (the lowest or highest numbered one).
    CObject* findSchemeObject(const CString& word, bool highestNumber) const;
    void detachSchemes();
    void logMissingAttribute(const CString& name, const char* format) const;

    // Path walks shared by findObjectInternal and buildObjectName.
    struct CPathWalk;
    CPathWalk walkPath(const CString& path) const;
    // Non-template parts of the typed lookups.
    [[nodiscard]] unsigned long findForLookup(const CString& path, CObject*& found) const;
    [[nodiscard]] unsigned long lookupCastError(const CString& path) const;
    [[nodiscard]] unsigned long findByAttrForLookup(const CString& attrName, bool required, CObject*& found,
                                      bool& empty) const;
    [[nodiscard]] unsigned long attrCastError(const CString& attrName) const;
};

template <class T>
unsigned long CObject::createChild(T*& child, const CString& tag, const CString& name, bool requireTemplate,
                                   const CAttributeMap* initialAttrs, const CAttributeMap* attrs)
{
    static_assert(std::is_base_of_v<CObject, T>, "children are tree objects");
    if (const unsigned long error = checkTemplateRequired(tag, requireTemplate))
        return error;
    child = nullptr;
    CObject* made = nullptr;
    if (const unsigned long error = addChild(made, tag, name, true))
        return passCreateError(error);
    T* typed = dynamic_cast<T*>(made);
    if (!typed)
        return refuseChildClass(made, tag, name);
    child = typed;
    return initCreatedChild(made, initialAttrs, attrs);
}

template <class T>
unsigned long CObject::createChild(cptr<T*>& child, const CString& tag, const CString& name, bool requireTemplate,
                                   const CAttributeMap* initialAttrs, const CAttributeMap* attrs)
{
    T* made = child.get();
    const unsigned long error = createChild(made, tag, name, requireTemplate, initialAttrs, attrs);
    child = made;
    return error;
}

template <class P>
unsigned long CObject::findObjectChecked(cptr<P>& out, const CString& path)
{
    static_assert(std::is_pointer_v<P>, "lookups give pointers");
    CObject* found = nullptr;
    if (const unsigned long error = findForLookup(path, found))
        return error;
    out = dynamic_cast<P>(found);
    return out.get() ? 0 : lookupCastError(path);
}

template <class P>
unsigned long CObject::findObjectChecked(cptr<P>& out, const CString& path) const
{
    static_assert(std::is_const_v<std::remove_pointer_t<P>>, "a const object gives pointers to const");
    return const_cast<CObject*>(this)->findObjectChecked(out, path);
}

template <class P>
unsigned long CObject::findObjectByAttr(cptr<P>& out, const CString& attrName, bool required)
{
    static_assert(std::is_pointer_v<P>, "lookups give pointers");
    CObject* found = nullptr;
    bool empty = false;
    if (const unsigned long error = findByAttrForLookup(attrName, required, found, empty)) {
        if (empty)
            out = nullptr;
        return error;
    }
    if (empty) {
        out = nullptr;
        return 0;
    }
    out = dynamic_cast<P>(found);
    return out.get() ? 0 : attrCastError(attrName);
}

template <class P>
unsigned long CObject::findObjectByAttr(cptr<P>& out, const CString& attrName, bool required) const
{
    static_assert(std::is_const_v<std::remove_pointer_t<P>>, "a const object gives pointers to const");
    return const_cast<CObject*>(this)->findObjectByAttr(out, attrName, required);
}

} // namespace tul
