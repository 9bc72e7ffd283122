#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioProcessingState.h"
#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char EnvAttr[] = "env";
constexpr int SubscriberChunk = 8;

} // namespace

CObject* CAudioParamCollector::create(const CObjectHandlers* handlers)
{
    return createBound<CAudioParamCollector>(handlers);
}

CAudioParamCollector::~CAudioParamCollector()
{
    delete pending;
    delete spare;
    delete emptied;
}

unsigned long CAudioParamCollector::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    cptr<CAudioProcessingState*> found;
    if (const unsigned long error = findObjectByAttr(found, CString(EnvAttr), true))
        return TUL_PASS_ERROR(error, getFullName());
    env = found.get();
    stamp = 0;
    registriesEnabled = false;
    touched.setItemCount(0);
    return 0;
}

// Parameters and remaps.

CAudioParam* CAudioParamCollector::getParam(const CString& name)
{
    CSyncKeeper keeper(region);
    auto* node = params.insertNode(name);
    if (!node->value.collector)
        initParam(&node->value, node->key);
    return &node->value;
}

CAudioParam* CAudioParamCollector::findParam(const CString& name)
{
    CSyncKeeper keeper(region);
    auto* node = params.findNode(name);
    return node ? &node->value : nullptr;
}

int CAudioParamCollector::getParamCount()
{
    CSyncKeeper keeper(region);
    return params.getCount();
}

CAudioParam* CAudioParamCollector::getParamRemapped(const CString& name)
{
    // A chain without a loop passes each entry at most once.
    const CString* current = &name;
    for (int steps = 0; steps < remaps.getCount(); ++steps) {
        const auto* node = remaps.findNode(*current);
        if (!node || node->value.newName == *current)
            break;
        current = &node->value.newName;
    }
    return getParam(*current);
}

bool CAudioParamCollector::isParamRemapped(const CString& name) const
{
    const auto* node = remaps.findNode(name);
    return node && !(node->value.newName == name);
}

void CAudioParamCollector::addRemap(const CString& name, const CString& target)
{
    CParamNameRemap& entry = remaps.insertNode(name)->value;
    entry.newName = target;
    ++entry.refCount;
}

void CAudioParamCollector::releaseRemap(const CString& name)
{
    auto* node = remaps.findNode(name);
    if (node && --node->value.refCount <= 0)
        remaps.deleteNode(node);
}

int CAudioParamCollector::getRemapRefCount(const CString& name) const
{
    const auto* node = remaps.findNode(name);
    return node ? node->value.refCount : 0;
}

void CAudioParamCollector::initParam(CAudioParam* param, const CString& name)
{
    if (param->collector)
        return;
    param->collector = this;
    param->name = name;
    if (registriesEnabled)
        offerParam(param, param->name);
}

// Subscribers.

CAudioParamSubscriber* CAudioParamCollector::takeSubscriberRecord(CAudioParam* param)
{
    if (!param->freeSubscribers) {
        // The pool grows by chunks without a limit on their number.
        auto* chunk = static_cast<CAudioParamSubscriber*>(allocmem(SubscriberChunk * sizeof(CAudioParamSubscriber)));
        for (int i = 0; i < SubscriberChunk; ++i)
            chunk[i].next = i + 1 < SubscriberChunk ? &chunk[i + 1] : nullptr;
        param->subscriberChunks.add(chunk);
        param->freeSubscribers = chunk;
    }
    CAudioParamSubscriber* record = param->freeSubscribers;
    param->freeSubscribers = record->next;
    return record;
}

CAudioParamSubscriber* CAudioParamCollector::registerSubscriber(CAudioParam* param, CAudioEventList* list,
                                                                CAudioParamStorage* storage, bool* pendingFlag,
                                                                int group, int element, double)
{
    list->setSide(CAudioEventList::RenderSide);
    CAudioParamSubscriber* record = takeSubscriberRecord(param);
    *record = {param, list, storage, pendingFlag, group, element, param->activeSubscribers, nullptr};
    param->activeSubscribers = record;

    const CAudioParamStorage& render = param->renderStorage;
    if (render.isInitialised()) {
        storage->setInfo(render.getInfo());
        storage->setDefElements(render.getDefElements(), render.getDefElementCount() * render.getInfo().elementSize,
                                render.getItems());
        auto queueGroup = [&](int g) {
            list->addEvent(param, render.groupRecord(g, this), -1.0, storage);
            *pendingFlag = true;
        };
        if (group == -1) {
            for (int g = 0; g < render.getGroupCount(); ++g)
                queueGroup(g);
        } else if (group >= 0 && group < render.getGroupCount()) {
            queueGroup(group);
        }
    }
    for (auto* node = param->ownList.getHead(); node; node = node->next)
        if (record->matches(node->event->getChange())) {
            list->appendEvent(node->event, storage);
            *pendingFlag = true;
        }
    return record;
}

void CAudioParamCollector::unregisterSubscriber(CAudioParamSubscriber* record)
{
    CAudioParam* param = record->param;
    for (CAudioParamSubscriber** link = &param->activeSubscribers; *link; link = &(*link)->next)
        if (*link == record) {
            *link = record->next;
            break;
        }
    record->next = param->freeSubscribers;
    param->freeSubscribers = record;
}

// Events.

void CAudioParamCollector::noteTouched(CAudioParam* param)
{
    if (param->stamp == stamp)
        return;
    touched.add(param);
    param->stamp = stamp;
}

// The event is held by the parameter's own list, so the render side's count
// is above 0: the subscribers' references are added to it once, after the
// loop, rather than one by one through the event.
void CAudioParamCollector::handToSubscribers(CAudioParam* param, CAudioEvent* event)
{
    // A local copy: the pending flags are bools, which the compiler must
    // assume to alias the event.
    const CAudioParamChangeData change = event->getChange();
    int references = 0;
    // The lists that took the event count it also when memory runs out on
    // the way to the next.
    try {
        for (CAudioParamSubscriber* record = param->activeSubscribers; record; record = record->next)
            if (record->matches(change)) {
                // registerSubscriber made the list one of the render side.
                if (record->eventList->appendUncounted(event, record->storage))
                    ++references;
                *record->pendingFlag = true;
            }
    } catch (...) {
        CAudioEventList::addRenderReferences(event, references);
        throw;
    }
    CAudioEventList::addRenderReferences(event, references);
}

void CAudioParamCollector::addEvent(CAudioParam* param, const CAudioParamChangeData& change, bool isDirect,
                                    double time)
{
    if (isDirect) {
        CAudioEvent* event = param->ownList.addEvent(param, change, time);
        noteTouched(param);
        if (event)
            handToSubscribers(param, event);
        return;
    }
    if (!env)
        return;
    CSpinLockKeeper keeper(env->spinLock);
    if (!pending)
        pending = spare ? std::exchange(spare, nullptr) : new CAudioEventList;
    if (!env->isProcessing && pending->combineEvent(param, change, time))
        return;
    pending->addEvent(param, change, time);
}

void CAudioParamCollector::attachEventList(CPtrKeeper<CAudioEventList*>& keeper)
{
    if (!env || !keeper)
        return;
    CSpinLockKeeper spin(env->spinLock);
    if (!pending) {
        pending = keeper.release();
        return;
    }
    for (auto* node = keeper->getHead(); node; node = node->next) {
        CAudioEvent* event = node->event;
        if (!env->isProcessing && pending->combineEvent(event->getParam(), event->getChange(), event->time))
            continue;
        pending->appendEvent(event);
    }
}

void CAudioParamCollector::distributeEvents(double offset)
{
    if (!env)
        return;
    {
        CSpinLockKeeper keeper(env->spinLock);
        if (!pending)
            return;
    }
    // The last distribution's events reach the render storages before the
    // pending ones are taken, so that a storage that runs out of memory as it
    // grows leaves the pending ones for the next distribution rather than
    // losing them; that one applies again the event it stopped at.
    for (int i = 0; i < touched.getCount(); ++i) {
        CAudioParam* param = touched[i];
        // Each event applied, then released, in one walk.
        CAudioEventList& own = param->ownList;
        for (auto* node = own.getHead(); node; node = own.removeNode(nullptr, node))
            param->renderStorage.setElements(node->event->getChange());
    }
    touched.setItemCount(0);
    ++stamp;
    CPtrKeeper<CAudioEventList*> taken;
    {
        CSpinLockKeeper keeper(env->spinLock);
        taken.set(std::exchange(pending, nullptr));
        if (!spare)
            spare = std::exchange(emptied, nullptr);
    }
    // Each event's reference passes from the taken list to its parameter's
    // own list; the subscribers' references are counted on the render side,
    // without atomic steps. The parameter is noted before its event leaves
    // the list. Memory running out on the way loses at most the event at
    // hand; the ones after it wait for the next distribution, unless others
    // were queued meanwhile.
    try {
        while (const auto* head = taken->getHead()) {
            CAudioParam* param = head->event->getParam();
            noteTouched(param);
            CAudioEvent* event = taken->takeHead();
            event->time += offset;
            if (param->ownList.adoptEvent(event))
                handToSubscribers(param, event);
        }
    } catch (...) {
        CSpinLockKeeper keeper(env->spinLock);
        if (!pending)
            pending = taken.release();
        throw;
    }
    if (!emptied)
        emptied = taken.release();
}

// Registries.

void CAudioParamCollector::offerParam(CAudioParam* param, const CString& name)
{
    for (int i = 0; i < registryOrder.getCount(); ++i)
        if (registryOrder[i]->isEnumeratedRegistry() && registryOrder[i]->addParam(&name, param))
            return;
    for (int i = 0; i < registryOrder.getCount(); ++i)
        if (!registryOrder[i]->isEnumeratedRegistry())
            registryOrder[i]->addParam(&name, param);
}

void CAudioParamCollector::registerRegistry(CAudioParamRegistry* registry)
{
    CSyncKeeper keeper(region);
    registriesByLength.insertNode(int32_t(registry->getHierarchy().getLength()))->value.add(registry);
    updateRegLists();
}

void CAudioParamCollector::unregisterRegistry(CAudioParamRegistry* registry)
{
    CSyncKeeper keeper(region);
    auto* node = registriesByLength.findNode(int32_t(registry->getHierarchy().getLength()));
    if (!node)
        return;
    node->value.removeFirst(registry);
    updateRegLists();
}

void CAudioParamCollector::updateRegLists()
{
    CSyncKeeper keeper(region);
    registryOrder.setItemCount(0);
    for (auto* node = registriesByLength.lastNode(); node; node = registriesByLength.prevNode(node))
        for (int i = 0; i < node->value.getCount(); ++i)
            registryOrder.add(node->value[i]);
}

CAudioParamRegistry* CAudioParamCollector::getRegistry(const CString& fullName)
{
    CSyncKeeper keeper(region);
    for (int i = 0; i < registryOrder.getCount(); ++i)
        if (registryOrder[i]->getFullName() == fullName)
            return registryOrder[i];
    return nullptr;
}

void CAudioParamCollector::enableRegistries()
{
    CRegistryList toEnable;
    {
        CSyncKeeper keeper(region);
        if (registriesEnabled)
            return;
        registriesEnabled = true;
        for (auto* node = params.firstNode(); node; node = params.nextNode(node))
            offerParam(&node->value, node->value.name);
        toEnable = registryOrder;
    }
    for (int i = 0; i < toEnable.getCount(); ++i)
        toEnable[i]->enable();
}

} // namespace tul
