#pragma once

#include "Audio/Kernels/Filters/CAudioFilterGen.h"
#include "Core/CArray.h"
#include "Core/CObject.h"

namespace tul {

class CAudioFilterGenArrayItem;

// "audio:fltgen-array": generators by index. Its "audio:fltgen-array-item"
// children claim the slots; slots that no item claims stay empty. The slots
// are filled once, in initChilds, and only read afterwards.
class CAudioFilterGenArray : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    // Files every item child with an index of 0 or more in its slot; a later
    // item of the same index replaces an earlier one.
    [[nodiscard]] unsigned long initChilds() override;

    // The generator in slot index; null for a negative index, one beyond the
    // slots or an empty slot.
    CAudioFilterGen* getFilterGenerator(int index) const;
    int getSlotCount() const { return items.getCount(); }

private:
    // Not owned: the items are the array's children.
    CArray<CAudioFilterGenArrayItem*, 32> items;
};

// "audio:fltgen-array-item": names a generator ("fltgen", a path, required)
// for a slot ("index") of its parent array. An index of -1 (also when
// absent) or above 4095 is refused; other negative ones claim no slot.
class CAudioFilterGenArrayItem : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long init() override;

    CAudioFilterGen* getGenerator() const { return generator; }
    int getIndex() const { return index; }

private:
    CAudioFilterGen* generator = nullptr;
    int index = -1;
};

} // namespace tul
