/*
 * Fills and searches the handler tables of a class. Reads go through filled(), which runs a stored
 * filler first, while regAttr and regEvent write to the tables directly, so a filler can call them
 * while runFiller holds the lock.
 */
#include "Core/CObjectHandlers.h"

namespace tul {

void CObjectHandlers::fillOnFirstUse(CFiller filler) { pendingFiller.store(filler, std::memory_order_release); }

void CObjectHandlers::runFiller() const
{
    CSpinLockKeeper keeper(fillLock);
    // A reader that waited for the lock finds null here and skips the fill. The pointer is cleared
    // only after the filler returns, so a reader that sees null without locking also sees the
    // filled tables.
    if (const CFiller filler = pendingFiller.load(std::memory_order_relaxed)) {
        filler(const_cast<CObjectHandlers&>(*this));
        pendingFiller.store(nullptr, std::memory_order_release);
    }
}

void CObjectHandlers::regAttr(const CString& name, CAttributeHandler handler)
{
    attributeHandlers.add(handler);
    attributeIndex.insertNode(name)->value = attributeHandlers.getCount() - 1;
}

void CObjectHandlers::regEvent(const CString& name, CEventProc handler)
{
    eventHandlers.insertNode(name)->value = CEventHandler{handler, nullptr, false};
}

void CObjectHandlers::regEvent(const CString& name, CEventParamsProc handler)
{
    eventHandlers.insertNode(name)->value = CEventHandler{nullptr, handler, true};
}

int CObjectHandlers::findAttributeIndex(const CString& name) const
{
    const auto* node = filled().attributeIndex.findNode(name);
    return node ? node->value : -1;
}

const CEventHandler* CObjectHandlers::findEventHandler(const CString& name) const
{
    const auto* node = filled().eventHandlers.findNode(name);
    return node ? &node->value : nullptr;
}

CObjectHandlersList::~CObjectHandlersList()
{
    for (int i = tables.getCount() - 1; i >= 0; --i)
        delete tables[i];
}

CObjectHandlers& CObjectHandlersList::addNew()
{
    return *tables.add(new CObjectHandlers);
}

} // namespace tul
