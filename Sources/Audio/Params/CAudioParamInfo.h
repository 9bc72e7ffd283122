#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorageInfo.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CString.h"

namespace tul {

class CAudioParamConverter;
class CInputStream;
class COutputStream;

// The description of one parameter: the shape of its values, per component
// index a converter with minimum and maximum, the default groups, the flags
// that decide where it is stored and how widely shared, and its names. A
// plain value class: definitions build one with the parse operations, live
// parameters and editors hold copies (assign, or load from the stream).
//
// Default group g holds the default elements of group g element-major:
// component c of element t is entry t * elementSize + c. For the item types
// the values are ids of items.
//
// A minimum above the maximum is a valid, inverted range; only equal limits
// are refused, when a definition is parsed.
//
// No lock: a live parameter's description is guarded by the parameter; a
// definition's is built at start-up and only read afterwards. The
// converters belong to the shared tree and are never released here.
class CAudioParamInfo : public CAudioParamStorageInfo {
public:
    using CGroupValues = CBuffer<double, 16 * sizeof(double)>;

    // The limits of every component of the item types.
    static constexpr double ItemMinimum = 0;
    static constexpr double ItemMaximum = 8388608; // 2^23

    CAudioParamInfo() = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    // Resolves converterNames into converters, appending: a name beginning
    // with "/" is a path of the shared tree, any other a child of
    // "audio.paramcvt". Fewer converters than elementSize fail.
    [[nodiscard]] unsigned long parseConverterNames();
    // Float: elementSize space-separated words of each text through the
    // converters' definition parsing; equal limits fail. Item types: the
    // texts are ignored and the limits are ItemMinimum and ItemMaximum.
    [[nodiscard]] unsigned long parseMinMaxValues(const CString& minText, const CString& maxText);
    // ";" separates groups, "," elements and (for elementSize 2 and more)
    // " " components; every element has exactly elementSize components and
    // no component text is empty.
    [[nodiscard]] unsigned long parseDefValues(const CString& defText);
    // Converts and stores one default component; false when it is refused.
    bool pushDefValue(const CString& text, int group, int element, int component);

    // A copy of other, or, when other is invalid, only this one made invalid.
    CAudioParamInfo& assign(const CAudioParamInfo& other);
    // Every field of other but the valid flag (a definition's description,
    // which stays invalid, becomes a live parameter's).
    void copyFields(const CAudioParamInfo& other);

    // The information stream (version 1; an invalid description is the
    // version 0 alone).
    [[nodiscard]] unsigned long store(COutputStream& stream) const;
    // Replaces the description with the stream's and resolves its converter
    // names; valid only after a complete read. Negative or oversized counts,
    // and item ids that the stream's collection lacks, fail.
    [[nodiscard]] unsigned long load(CInputStream& stream);

    const CAudioParamConverter* getConverter(int component) const { return converters[component]; }
    double getMinValue(int component) const { return minValues[component]; }
    double getMaxValue(int component) const { return maxValues[component]; }
    int getDefGroupCount() const { return defGroups.getCount(); }
    const CGroupValues& getDefGroup(int group) const { return defGroups[group]; }
    const CAudioParamStorageInfo& getStorageInfo() const { return *this; }

    bool valid = false;
    bool isGlobal = false;
    bool isStorable = false;
    bool isPersistent = false;
    bool isDiscrete = false;
    bool isSingleGroup = false;
    CString visualName;
    // The definition path: the definition's full name in the shared tree.
    CString name;
    CString registryName;
    // One per component index; there may be more names than components.
    CStructArray<CString> converterNames;
    CArray<const CAudioParamConverter*> converters;
    CArray<double> maxValues;
    CArray<double> minValues;
    CStructArray<CGroupValues> defGroups;
    // The items the default groups of the item types refer to.
    CAudioParamData items;

private:
    // With areMaxima each value is checked against its minimum as it is
    // converted.
    [[nodiscard]] unsigned long parseLimits(const CString& text, const char* tooFewMessage, CArray<double>& values,
                                            bool areMaxima);
    [[nodiscard]] unsigned long storeDefGroups(COutputStream& stream) const;
    [[nodiscard]] unsigned long storeItemDefGroups(COutputStream& stream) const;
    [[nodiscard]] unsigned long loadFields(CInputStream& stream);
    [[nodiscard]] unsigned long loadComponents(CInputStream& stream);
    [[nodiscard]] unsigned long loadDefGroups(CInputStream& stream);
    [[nodiscard]] unsigned long loadItemDefGroups(CInputStream& stream, int groupCount);
};

} // namespace tul
