/*
 * Turns visualization records into stream bytes and back, and duplicates them. In the derived
 * kinds, store and load run the base version first, so the shared fields precede the kind's own,
 * and load must read in the order store wrote because nothing in a body names its fields. The kind
 * and body size lie outside the body: createAndLoad reads them, picks the class and calls its
 * virtual load. Errors travel as nonzero codes, and the first one skips the remaining steps.
 */
#include "Audio/Link/CAudioVizData.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace tul {

namespace {

// Spectrum values are read this many at a time, so that a count that the
// stream cannot back costs at most one step of memory.
constexpr int ValueStep = 256;

// Stops at the first failing write, so earlier values may already be on the stream.
[[nodiscard]] unsigned long writeInts(COutputStream& out, std::initializer_list<int32_t> values)
{
    for (const int32_t value : values)
        if (const unsigned long error = out.writeInt32(value))
            return error;
    return 0;
}

} // namespace

// The kind is left out because it is const and set by the constructor. A field added to the base
// class needs a line here as well as in store and load, or copies lose it.
void CAudioVizData::copyBaseFields(const CAudioVizData& source)
{
    index = source.index;
    group = source.group;
    aux = source.aux;
    displayTime = source.displayTime;
    exportSlot = source.exportSlot;
}

unsigned long CAudioVizData::store(COutputStream& out) const
{
    unsigned long error = writeInts(out, {index, group, aux});
    if (!error)
        error = out.writeDouble(displayTime);
    if (!error)
        error = out.writeInt32(exportSlot);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioVizData::load(CInputStream& in)
{
    unsigned long error = in.readInt32(index);
    if (!error)
        error = in.readInt32(group);
    if (!error)
        error = in.readInt32(aux);
    if (!error)
        error = in.readDouble(displayTime);
    if (!error)
        error = in.readInt32(exportSlot);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioVizDataMeter::store(COutputStream& out) const
{
    unsigned long error = CAudioVizData::store(out);
    if (!error)
        error = out.writeDouble(realA);
    if (!error)
        error = out.writeDouble(realB);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioVizDataMeter::load(CInputStream& in)
{
    unsigned long error = CAudioVizData::load(in);
    if (!error)
        error = in.readDouble(realA);
    if (!error)
        error = in.readDouble(realB);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioVizDataInfo::store(COutputStream& out) const
{
    unsigned long error = CAudioVizData::store(out);
    if (!error)
        error = out.writeString(text);
    if (!error)
        error = out.writeInt32(intA);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CAudioVizDataInfo::load(CInputStream& in)
{
    unsigned long error = CAudioVizData::load(in);
    if (!error)
        error = in.readString(text);
    if (!error)
        error = in.readInt32(intA);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// The count precedes the values so that load knows where they end. Three values make 24 base
// bytes, 4 for the count, 24 for the values and 24 for the last four fields, 76 in all.
unsigned long CAudioVizDataSpectrum::store(COutputStream& out) const
{
    unsigned long error = CAudioVizData::store(out);
    if (!error)
        error = out.writeInt32(values.getSize());
    for (int i = 0; i < values.getSize() && !error; ++i)
        error = out.writeDouble(values[i]);
    if (!error)
        error = out.writeDouble(realA);
    if (!error)
        error = writeInts(out, {intA, intB});
    if (!error)
        error = out.writeDouble(realB);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// A count of 600 is read as 256, 256 and 88 values. The buffer grows only after a step has been
// read, so a short stream leaves just the values of the completed steps. A count of 0 leaves it
// empty.
unsigned long CAudioVizDataSpectrum::loadValues(CInputStream& in, int count)
{
    values.clear();
    double step[ValueStep];
    for (int done = 0; done < count;) {
        const int now = count - done < ValueStep ? count - done : ValueStep;
        if (const unsigned long error = in.read(step, now * int(sizeof(double))))
            return error;
        values.realloc(done + now);
        for (int i = 0; i < now; ++i)
            values[done + i] = step[i];
        done += now;
    }
    return 0;
}

unsigned long CAudioVizDataSpectrum::load(CInputStream& in)
{
    int count = 0;
    unsigned long error = CAudioVizData::load(in);
    if (!error) {
        // Cleared before the count is read, so that a failure there does not leave a reused
        // record's former values beside new base fields.
        values.clear();
        error = in.readInt32(count);
    }
    // Only a negative count goes to this check; one larger than the stream can back fails in
    // loadValues, when a step's read comes up short.
    if (!error && count < 0)
        error = checkStreamCount(in, count, sizeof(double), "spectrum value count");
    if (!error)
        error = loadValues(in, count);
    if (!error)
        error = in.readDouble(realA);
    if (!error)
        error = in.readInt32(intA);
    if (!error)
        error = in.readInt32(intB);
    if (!error)
        error = in.readDouble(realB);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

// The casts rely on kind, which each constructor ties to its class. The source must not be null,
// and the caller owns the result.
CAudioVizData* CAudioVizData::copy(const CAudioVizData* source)
{
    CAudioVizData* made = nullptr;
    switch (source->kind) {
    case KindMeter: {
        auto* meter = new CAudioVizDataMeter;
        const auto* from = static_cast<const CAudioVizDataMeter*>(source);
        meter->realA = from->realA;
        meter->realB = from->realB;
        made = meter;
        break;
    }
    case KindInfo: {
        auto* info = new CAudioVizDataInfo;
        const auto* from = static_cast<const CAudioVizDataInfo*>(source);
        info->text = from->text;
        info->intA = from->intA;
        made = info;
        break;
    }
    case KindSpectrum: {
        auto* spectrum = new CAudioVizDataSpectrum;
        const auto* from = static_cast<const CAudioVizDataSpectrum*>(source);
        spectrum->setValues(from->getValues(), from->getValueCount());
        spectrum->realA = from->realA;
        spectrum->intA = from->intA;
        spectrum->intB = from->intB;
        spectrum->realB = from->realB;
        made = spectrum;
        break;
    }
    // Plain records land here, as would a kind without a case of its own, whose extra fields would
    // not be copied.
    default:
        made = new CAudioVizData;
        break;
    }
    made->copyBaseFields(*source);
    return made;
}

unsigned long CAudioVizData::createAndLoad(CInputStream& in, CPtrKeeper<CAudioVizData*>& out)
{
    int kind = 0;
    int size = 0;
    if (const unsigned long error = in.readInt32(kind))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = in.readInt32(size))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // The new record stays in a local keeper until it is fully loaded, so a failing load discards
    // it and out keeps what it held.
    CPtrKeeper<CAudioVizData*> made;
    // KindPlain has no case, so a plain frame takes the skipping path too: its 24 body bytes are
    // consumed and no record is made.
    switch (kind) {
    case KindMeter:
        made = new CAudioVizDataMeter;
        break;
    case KindInfo:
        made = new CAudioVizDataInfo;
        break;
    case KindSpectrum:
        made = new CAudioVizDataSpectrum;
        break;
    default:
        break;
    }
    if (made) {
        // The size plays no part: the kind's load consumes what it reads.
        if (const unsigned long error = made->load(in))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    } else {
        // An unknown kind (newer writers) is passed over by its size, which
        // must be there to consume; nothing is sized from it.
        unsigned long error = checkStreamCount(in, size, 1, "record frame size");
        if (!error)
            error = in.consume(size);
        if (error)
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    // After a skipped frame made is null, so success can come with an empty out, which the caller
    // must test before use.
    out = made.release();
    return 0;
}

} // namespace tul
