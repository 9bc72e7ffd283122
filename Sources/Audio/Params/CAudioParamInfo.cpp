// Parameter information: its parse operations and its stream. The stream
// (int32 and doubles little-endian, strings as string records):
//
//   version (0: invalid, nothing follows; 1: the rest follows)
//   five flags as int32: is-global, is-storable, is-persistent, is-discrete,
//     is-single-group (any non-zero value is true)
//   visual name, name, registry name
//   element size E, data type, revision
//   E times: converter name, minimum, maximum
//   G, the number of default groups
//   float:      G times: N, then N doubles
//   item types: an item collection holding exactly the items the defaults
//               refer to, then G times: N, then N item ids of that collection
//
// The stream comes from outside (editor messages): every count is checked
// against the bytes left before anything is sized from it, and every item id
// must name an item of the collection read.

#include "Audio/Params/CAudioParamInfo.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CObject.h"
#include "Core/COutputStream.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr char ConverterNotFound[] =
    "@tulstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter converter '%1' not found.";
constexpr char NotEnoughConverters[] = "@tulstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough "
                                       "converters defined %1 (should be %2).";
constexpr char NotEnoughMin[] = "@tulstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMin Not enough minimum values "
                                "defined %1 (should be %2).";
constexpr char NotEnoughMax[] = "@tulstr_CAudioParamInfo_convertMinMaxValues_NotEnoughMax Not enough maximum values "
                                "defined %1 (should be %2).";
constexpr char ZeroRange[] = "@tulstr_CAudioParamInfo_convertMinMaxValues_Zero Zero default min-max values "
                             "difference detected in element %1.";
constexpr char DefValuesError[] = "@tulstr_CAudioParamInfo_parseDefValues_Error Default values parsing error.";
constexpr char NoElements[] =
    "@tulstr_CAudioParamInfo_parseDefValues_NoElements Not enough default elements at pos %1.";
constexpr char VersionError[] = "@tulstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.";

constexpr char ConverterFolder[] = "audio.paramcvt.";
constexpr int InvalidVersion = 0;
constexpr int StreamVersion = 1;
// The least bytes of one stored component: an empty name and two doubles.
constexpr int MinComponentBytes = 4 + 2 * 8;

} // namespace

// Parsing.

unsigned long CAudioParamInfo::parseConverterNames()
{
    // Names beyond elementSize are resolved too, so an unknown surplus name fails the whole
    // description. Results are appended to converters, so a caller that resolves a second time
    // must clear that array first, as load does.
    for (int i = 0; i < converterNames.getCount(); ++i) {
        const CString& converterName = converterNames[i];
        const bool isPath = !converterName.isEmpty() && converterName.getCharAt(0) == '/';
        // The name "/a.b" is looked up as "a.b", while "gain" becomes "audio.paramcvt.gain".
        const CString path = isPath ? converterName.substr(1, -1) : CString(ConverterFolder) + converterName;
        CObject* found = converterName.isEmpty() || !CObject::SharedObject
                             ? nullptr
                             : CObject::SharedObject->findObjectInternal(path);
        // An empty name, an absent shared tree, an unknown path and an object that is no converter
        // all end up as null here and give the same error.
        const auto* converter = dynamic_cast<const CAudioParamConverter*>(found);
        if (!converter)
            return TUL_NEW_ERROR(CString::EmptyString, ConverterNotFound, converterName);
        converters.add(converter);
    }
    // The later parse steps index converters by component without a check of their own, so this
    // test is what keeps indexes below elementSize in range. Three names for two components are
    // accepted.
    if (converters.getCount() < elementSize)
        return TUL_NEW_ERROR(CString::EmptyString, NotEnoughConverters, convertIntToString(converters.getCount()),
                             convertIntToString(elementSize));
    return 0;
}

unsigned long CAudioParamInfo::parseLimits(const CString& text, const char* tooFewMessage, CArray<double>& values,
                                           bool areMaxima)
{
    CStructArray<CString> words;
    text.split(words, ' ', true);
    // Surplus words are ignored: "0 1 5" with an element size of 2 uses 0 and 1.
    if (words.getCount() < elementSize)
        return TUL_NEW_ERROR(CString::EmptyString, tooFewMessage, convertIntToString(words.getCount()),
                             convertIntToString(elementSize));
    values.setItemCount(elementSize);
    for (int c = 0; c < elementSize; ++c) {
        // The null argument means that no acceptance result is asked for, unlike in pushDefValue;
        // whatever number the converter returns becomes the limit.
        values[c] = converters[c]->convertStringToRealInit(*this, c, words[c], nullptr);
        // Each maximum is checked against its minimum as soon as it is
        // known; later components stay unconverted after a failure.
        if (areMaxima && !(maxValues[c] - minValues[c] < 0 || maxValues[c] - minValues[c] > 0))
            return TUL_NEW_ERROR(CString::EmptyString, ZeroRange, convertIntToString(c));
    }
    return 0;
}

unsigned long CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText)
{
    if (dataType != AudioParamDataType::Float) {
        minValues.setItemCount(elementSize);
        maxValues.setItemCount(elementSize);
        for (int c = 0; c < elementSize; ++c) {
            minValues[c] = ItemMinimum;
            maxValues[c] = ItemMaximum;
        }
        return 0;
    }
    // The minima must be complete first, because the second call subtracts them from the maxima.
    // That test accepts a difference below or above 0, so 10 to 0 passes as -10, while equal
    // limits fail, and so does a difference that is not a number.
    if (const unsigned long error = parseLimits(minText, NotEnoughMin, minValues, false))
        return error;
    return parseLimits(maxText, NotEnoughMax, maxValues, true);
}

unsigned long CAudioParamInfo::parseDefValues(const CString& defText)
{
    // One pass cuts the text at separators and keeps the position of the current piece in group,
    // element and component; start is its first character. With an element size of 2, "1 2,3 4;5
    // 6" gives group 0 the values 1, 2, 3, 4 and group 1 the values 5, 6.
    const int length = defText.getLength();
    // With one component per element a space is ordinary text, so the string default "low cut,high
    // cut" makes two elements.
    const bool spaceSeparates = elementSize >= 2;
    int group = 0;
    int element = 0;
    int component = 0;
    int start = 0;
    // The loop needs no end condition: at p equal to length the assumed ';' leads to a return,
    // either with an error or with 0.
    for (int p = 0;; ++p) {
        // The end of the text acts as a final ';'.
        const int c = p < length ? defText.getCharAt(p) : ';';
        if (c != ',' && c != ';' && !(c == ' ' && spaceSeparates))
            continue;
        // An empty piece has p equal to start. This refuses an empty text, "1,,2" and also "1;",
        // where the assumed final ';' follows the real one directly. With two or more components,
        // doubled spaces fail as well.
        if (p == start || !pushDefValue(defText.substr(start, p - start), group, element, component))
            return TUL_NEW_ERROR(CString::EmptyString, DefValuesError);
        // A ',' or ';' may only follow the last component. With an element size of 2, "1,2 3"
        // fails at position 1 because component is still 0. The opposite case, too many
        // components, is caught by pushDefValue.
        if (c != ' ' && component != elementSize - 1)
            return TUL_NEW_ERROR(CString::EmptyString, NoElements, convertIntToString(p));
        if (c == ',') {
            ++element;
            component = 0;
        } else if (c == ';') {
            if (p >= length)
                return 0;
            ++group;
            element = 0;
            component = 0;
        } else {
            ++component;
        }
        start = p + 1;
    }
}

bool CAudioParamInfo::pushDefValue(const CString& text, int group, int element, int component)
{
    // The parser advances component at each space without a limit, so the third piece of "1 2 3"
    // arrives here as component 2 and is refused for an element size of 2.
    if (component >= elementSize)
        return false;
    double value = 0;
    if (dataType == AudioParamDataType::Float) {
        // Starts as false, so a converter has to report acceptance; a refused text returns before
        // a group or value is touched.
        bool accepted = false;
        value = converters[component]->convertStringToRealInit(*this, component, text, &accepted);
        if (!accepted)
            return false;
    } else if (dataType == AudioParamDataType::String) {
        // The new item's id is kept as a double like any other component value, which holds an int
        // exactly.
        value = items.addString(text);
    } else {
        // The text is not used for raw data. It only has to be non-empty, and each piece of the
        // list yields one empty item.
        value = items.addEmptyRawData();
    }
    // A group is created by its first value. Only the group directly after the existing ones can
    // be added, so callers must supply groups in ascending order without gaps.
    if (group == defGroups.getCount())
        defGroups.add();
    CGroupValues& values = defGroups[group];
    const int index = element * elementSize + component;
    // The buffer grows by a whole element when its component 0 arrives. With an element size of 2,
    // element 1 starts at index 2 and the size goes from 2 to 4, so component 1 at index 3 already
    // has room. Elements and components must therefore come in order.
    if (values.getSize() == index && component == 0)
        values.realloc((element + 1) * elementSize);
    values[index] = value;
    return true;
}

// Copying.

CAudioParamInfo& CAudioParamInfo::assign(const CAudioParamInfo& other)
{
    if (this == &other)
        return *this;
    // The other fields keep their previous contents, so valid has to be tested before they are
    // used.
    if (!other.valid) {
        valid = false;
        return *this;
    }
    valid = true;
    copyFields(other);
    return *this;
}

void CAudioParamInfo::copyFields(const CAudioParamInfo& other)
{
    if (this == &other)
        return;
    // The inherited part is copied separately; it holds elementSize, dataType and revision.
    CAudioParamStorageInfo::operator=(other);
    isGlobal = other.isGlobal;
    isStorable = other.isStorable;
    isPersistent = other.isPersistent;
    isDiscrete = other.isDiscrete;
    isSingleGroup = other.isSingleGroup;
    visualName = other.visualName;
    name = other.name;
    registryName = other.registryName;
    converterNames = other.converterNames;
    // Only the pointers are copied, so both descriptions use the same converter objects.
    converters = other.converters;
    minValues = other.minValues;
    maxValues = other.maxValues;
    defGroups = other.defGroups;
    // The copied default groups hold ids, so the items must keep the same ids. Cloning them one by
    // one with copyItem would renumber them and break those references.
    items.assign(other.items);
}

// Storing.

unsigned long CAudioParamInfo::store(COutputStream& stream) const
{
    unsigned long error = stream.writeInt32(valid ? StreamVersion : InvalidVersion);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (!valid)
        return 0;
    // The order within these three lists is the stream layout and has to match the lists in
    // loadFields.
    for (const bool flag : {isGlobal, isStorable, isPersistent, isDiscrete, isSingleGroup})
        if (!error)
            error = stream.writeInt32(flag ? 1 : 0);
    for (const CString* text : {&visualName, &name, &registryName})
        if (!error)
            error = stream.writeString(*text);
    for (const int value : {elementSize, dataType, revision})
        if (!error)
            error = stream.writeInt32(value);
    // A description always holds elementSize names and limits; the checks
    // only keep an incomplete one from being read beyond its arrays.
    for (int c = 0; c < elementSize && !error; ++c) {
        // Names beyond elementSize are not written, so a description loaded from this stream has
        // exactly elementSize names even if the stored one had more.
        error = stream.writeString(c < converterNames.getCount() ? converterNames[c] : CString::EmptyString);
        if (!error)
            error = stream.writeDouble(c < minValues.getCount() ? minValues[c] : 0);
        if (!error)
            error = stream.writeDouble(c < maxValues.getCount() ? maxValues[c] : 0);
    }
    if (!error)
        error = stream.writeInt32(defGroups.getCount());
    if (!error)
        error = dataType == AudioParamDataType::Float ? storeDefGroups(stream) : storeItemDefGroups(stream);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioParamInfo::storeDefGroups(COutputStream& stream) const
{
    unsigned long error = 0;
    for (int g = 0; g < defGroups.getCount() && !error; ++g) {
        const CGroupValues& values = defGroups[g];
        // The count is in single values, not elements: two elements of two components give 4.
        error = stream.writeInt32(values.getSize());
        for (int i = 0; i < values.getSize() && !error; ++i)
            error = stream.writeDouble(values[i]);
    }
    return error;
}

// The collection must precede the ids that refer to it, so the ids are
// written to memory while the items are cloned, and appended after the
// collection. Repeated ids get separate clones.
unsigned long CAudioParamInfo::storeItemDefGroups(COutputStream& stream) const
{
    // For one group with the ids 5, 5, 2 the clones get the ids 1, 2, 3 and the memory buffer
    // holds 3, 1, 2, 3. The stream then receives the three items followed by those four numbers.
    CAudioParamData clones;
    CMemoryWriteBuffer ids;
    unsigned long error = 0;
    for (int g = 0; g < defGroups.getCount() && !error; ++g) {
        const CGroupValues& values = defGroups[g];
        error = ids.writeInt32(values.getSize());
        // Ids are stored as doubles in the group and are rounded back to int for the lookup. The
        // clone's id is written, not the original one, because the reader sees only the cloned
        // collection.
        for (int i = 0; i < values.getSize() && !error; ++i)
            error = ids.writeInt32(clones.copyItem(roundToInt(values[i]), items));
    }
    if (!error)
        error = clones.store(stream);
    if (!error)
        error = ids.exportToResource(stream);
    return error;
}

// Loading.

unsigned long CAudioParamInfo::load(CInputStream& stream)
{
    // Cleared before the first read, so version 0 and a failure at any later point leave the
    // description invalid, even if some fields have been replaced by then.
    valid = false;
    int version = 0;
    unsigned long error = stream.readInt32(version);
    if (!error && version == InvalidVersion)
        return 0;
    if (!error && version != StreamVersion)
        error = TUL_NEW_ERROR(CString::EmptyString, VersionError, convertIntToString(version));
    // Each step relies on the one before: loadComponents needs elementSize, the converter lookup
    // needs the names, and loadDefGroups chooses its format by dataType.
    if (!error)
        error = loadFields(stream);
    if (!error)
        error = loadComponents(stream);
    if (!error) {
        // parseConverterNames appends, so converters from an earlier load would stay in front and
        // be used for the wrong components. Names are resolved in the local shared tree; a stream
        // naming a converter absent there fails.
        converters.clear();
        error = parseConverterNames();
    }
    if (!error)
        error = loadDefGroups(stream);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    valid = true;
    return 0;
}

unsigned long CAudioParamInfo::loadFields(CInputStream& stream)
{
    unsigned long error = 0;
    // A flag takes four bytes in the stream, so it is read into an int first. After an error the
    // remaining flags keep their old values.
    for (bool* flag : {&isGlobal, &isStorable, &isPersistent, &isDiscrete, &isSingleGroup}) {
        int value = 0;
        if (!error)
            error = stream.readInt32(value);
        *flag = !error ? value != 0 : *flag;
    }
    for (CString* text : {&visualName, &name, &registryName})
        if (!error)
            error = stream.readString(*text);
    for (int32_t* value : {&elementSize, &dataType, &revision})
        if (!error)
            error = stream.readInt32(*value);
    return error;
}

unsigned long CAudioParamInfo::loadComponents(CInputStream& stream)
{
    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    // elementSize was already read with the fields, so only its check is left to do here. One
    // component takes at least 20 bytes, so 100 of them need 2000 bytes still in the stream.
    unsigned long error = checkStreamCount(stream, elementSize, MinComponentBytes, "element size");
    for (int c = 0; c < elementSize && !error; ++c) {
        error = stream.readString(converterNames.add());
        double minimum = 0;
        double maximum = 0;
        if (!error)
            error = stream.readDouble(minimum);
        if (!error)
            error = stream.readDouble(maximum);
        // Both limits are added together, so minValues and maxValues stay equally long. After a
        // failed read converterNames can be one entry longer.
        if (!error) {
            minValues.add(minimum);
            maxValues.add(maximum);
        }
    }
    return error;
}

unsigned long CAudioParamInfo::loadDefGroups(CInputStream& stream)
{
    // Groups and items are emptied together because the groups of item types hold ids that are
    // meaningful only with these items.
    defGroups.clear();
    items.clear();
    int groupCount = 0;
    // A group takes at least the four bytes of its own value count, which bounds the number of
    // groups.
    unsigned long error = readStreamCount(stream, groupCount, 4, "default group count");
    if (error)
        return error;
    // The group count comes before the item collection in the stream, so it is read here and
    // passed on.
    if (dataType != AudioParamDataType::Float)
        return loadItemDefGroups(stream, groupCount);
    defGroups.setItemCount(groupCount);
    for (int g = 0; g < groupCount && !error; ++g) {
        int count = 0;
        error = readStreamCount(stream, count, sizeof(double), "default value count");
        if (error)
            break;
        CGroupValues& values = defGroups[g];
        // Sized only after the count was checked against eight bytes per value; the loop then
        // reads straight into the buffer.
        values.realloc(count);
        for (int i = 0; i < count && !error; ++i)
            error = stream.readDouble(values[i]);
    }
    return error;
}

unsigned long CAudioParamInfo::loadItemDefGroups(CInputStream& stream, int groupCount)
{
    // A temporary holder for the stream's collection with the stream's own ids. Items that no
    // default refers to are destroyed with it on return.
    CAudioParamData stored;
    unsigned long error = stored.load(stream);
    // The groups are created only once the collection has been read; if that fails, defGroups
    // stays empty.
    if (!error)
        defGroups.setItemCount(groupCount);
    for (int g = 0; g < groupCount && !error; ++g) {
        int count = 0;
        error = readStreamCount(stream, count, 4, "default value count");
        if (error)
            break;
        CGroupValues& values = defGroups[g];
        values.realloc(count);
        for (int i = 0; i < count && !error; ++i) {
            int id = 0;
            error = stream.readInt32(id);
            // The item is cloned into items and the new id stored, so the stream's numbering does
            // not carry over: the ids 4, 4 become 1 and 2, each with its own clone. An id absent
            // from stored ends the load with an error.
            if (!error)
                error = items.copyStoredItem(id, stored, values[i]);
        }
    }
    return error;
}

} // namespace tul
