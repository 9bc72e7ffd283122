#include "UI/Resources/CPalette.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"

#include <cmath>
#include <cstring>

namespace tul {

namespace {

constexpr const char* DefaultColorName = "Default";
constexpr const char* MemberSeparator = "|";
constexpr const char* ColorNotFound = "Color not found: '%s'";

// Transparent black: opacity 0 and every ramp byte 0.
CPaletteColor* newTransparentBlack()
{
    auto* colour = new CPaletteColor;
    std::memset(static_cast<CColor*>(colour), 0, sizeof(CColor));
    return colour;
}

// A count, then count records of a name and a value that readValue reads
// and files under the name. A count below 1 reads no record.
template <typename ReadValue>
[[nodiscard]] unsigned long readNamedRecords(CInputStream& in, ReadValue readValue)
{
    int count = 0;
    if (const unsigned long error = in.readInt32(count))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (int i = 0; i < count; ++i) {
        CString name;
        if (const unsigned long error = in.readString(name))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = readValue(in, name))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

// The count of the map, then its entries in key order as a name and the
// value that writeValue writes.
template <typename Value, typename WriteValue>
[[nodiscard]] unsigned long writeNamedRecords(COutputStream& out, const CMap<CString, Value>& map,
                                              WriteValue writeValue)
{
    if (const unsigned long error = out.writeInt32(map.getCount()))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (auto* node = map.firstNode(); node; node = map.nextNode(node)) {
        if (const unsigned long error = out.writeString(node->key))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        if (const unsigned long error = writeValue(out, node->value))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

} // namespace

CPalette::CPalette() : defaultColor(newTransparentBlack()) {}

void CPalette::clear() { colors.removeAll(); }

unsigned long CPalette::loadSetFromStream(CInputStream* in)
{
    clear();
    bool current = false;
    if (const unsigned long error = readFormatVersion(*in, current))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (!current)
        return 0;
    if (const unsigned long error = readColors(*in))
        return error;
    deriveDefaultColor();
    return readRanges(*in);
}

unsigned long CPalette::readColors(CInputStream& in)
{
    return readNamedRecords(in, [this](CInputStream& stream, const CString& name) -> unsigned long {
        CColor colour;
        if (const unsigned long error = colour.readFromStream(stream))
            return error;
        setColor(name, colour);
        return 0;
    });
}

// A repeated name replaces the earlier colour in its entry.
void CPalette::setColor(const CString& name, const CColor& colour)
{
    auto* block = new CPaletteColor;
    static_cast<CColor&>(*block) = colour;
    colors.insertNode(name)->value.set(block);
}

// The default is looked up before this stream's ranges are read, so a range
// named "Default" in the same stream does not serve. Without a "Default" the
// lookup answers the new block itself, transparent black.
void CPalette::deriveDefaultColor()
{
    defaultColor.set(newTransparentBlack());
    const CColor* found = findColor(CString(DefaultColorName), 0);
    static_cast<CColor&>(*defaultColor) = *found;
}

unsigned long CPalette::readRanges(CInputStream& in)
{
    return readNamedRecords(in, [this](CInputStream& stream, const CString& name) -> unsigned long {
        int members = 0;
        if (const unsigned long error = stream.readInt32(members))
            return error;
        ranges.insertNode(name)->value = members;
        return 0;
    });
}

unsigned long CPalette::storeSetToStream(COutputStream* out)
{
    if (const unsigned long error = out->writeInt32(FormatVersion))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = writeNamedRecords(*out, colors, [](COutputStream& stream, const auto& colour) {
            return colour->writeToStream(stream);
        }))
        return error;
    return writeNamedRecords(*out, ranges, [](COutputStream& stream, int members) {
        return stream.writeInt32(members);
    });
}

const CColor* CPalette::findColor(const CString& name, double position) const
{
    if (const auto* colour = colors.findNode(name))
        return colour->value.get();
    if (const auto* range = ranges.findNode(name))
        return findMember(name, range->value, position);
    echoMessage(CString::EmptyString, ColorNotFound, name.convertToASCII().getChars());
    return defaultColor.get();
}

const CColor* CPalette::findMember(const CString& name, int memberCount, double position) const
{
    const double index = std::round((double(memberCount) - 1.0) * position);
    // An index beyond the int range (or NaN) names no member; it is looked
    // up as the range's "|" name so that the miss is logged like any other.
    const CString suffix = std::fabs(index) < 2147483647.0 ? itos(int(index)) : CString();
    CString member(name);
    member.append(MemberSeparator);
    member.append(suffix);
    return findColor(member, 0);
}

} // namespace tul
