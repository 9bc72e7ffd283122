/*
 * Turns message fields into stream bytes and back, and makes the ids that route them. The message
 * structures call the writer or reader once per field, in wire order, so one description serves
 * both directions. The writer logs a failure and goes on, while the reader keeps its first error
 * and skips the fields after it. The two visualization helpers read the time and each group's
 * header for the list loop in the header.
 */
#include "Audio/Link/CAudioInterface.h"

#include "Audio/Params/AudioParamStreams.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"

namespace tul::AudioInterface {

namespace {

constexpr char NegativeCount[] = "@tulstr_CAudioInterface_readVizDataList_NegativeCount Invalid record count %1.";

// The least bytes of a string record (its length alone).
constexpr int StringRecordBytes = 4;

} // namespace

int makeId(int clientId, int counter)
{
    // The bounds keep the sum within int32: client 32767 with counter 65535 gives exactly
    // INT32_MAX. Client 2 with counter 5 gives 131077, and shifting that right by 16 returns 2.
    if (clientId < 0 || clientId > (INT32_MAX >> IdShift) || counter < 1 || counter > MaxIdCounter)
        return -1;
    return (clientId << IdShift) + counter;
}

void logWriteError(unsigned long error)
{
    if (!error)
        return;
    error = TUL_PASS_ERROR(error, CString::EmptyString);
    CSystem::echoErrorCodeInfo(error);
}

void CFieldWriter::check(unsigned long error) { logWriteError(error); }

void CFieldWriter::operator()(const int32_t& value) { check(out.writeInt32(value)); }

void CFieldWriter::operator()(const bool& flag) { check(out.writeInt32(flag ? 1 : 0)); }

void CFieldWriter::operator()(const double& value) { check(out.writeDouble(value)); }

void CFieldWriter::operator()(const CString& text) { check(out.writeString(text)); }

void CFieldWriter::operator()(const CStructArray<CString>& texts)
{
    check(out.writeInt32(texts.getCount()));
    for (int i = 0; i < texts.getCount(); ++i)
        check(out.writeString(texts[i]));
}

void CFieldReader::operator()(int32_t& value)
{
    if (!error)
        error = in.readInt32(value);
}

void CFieldReader::operator()(bool& flag)
{
    // Goes through the int32 overload, so an earlier error skips the read and leaves the flag at
    // its former value.
    int32_t value = 0;
    (*this)(value);
    if (!error)
        flag = value != 0;
}

void CFieldReader::operator()(double& value)
{
    if (!error)
        error = in.readDouble(value);
}

void CFieldReader::operator()(CString& text)
{
    if (!error)
        error = in.readString(text);
}

void CFieldReader::operator()(CStructArray<CString>& texts)
{
    int count = 0;
    if (!error)
        error = in.readInt32(count);
    if (!error && count < 0)
        error = checkStreamCount(in, count, StringRecordBytes, "string count");
    // Each string is added once it has been read: memory follows the bytes
    // that arrive, whatever the count says.
    for (int i = 0; i < count && !error; ++i) {
        CString text;
        error = in.readString(text);
        if (!error)
            texts.add(text);
    }
}

unsigned long readVizDataTime(CInputStream& in, double& time)
{
    if (const unsigned long error = in.readDouble(time))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long readVizDataGroupHeader(CInputStream& in, int& count, CString& name)
{
    unsigned long error = in.readInt32(count);
    if (!error && count < 0)
        error = TUL_NEW_ERROR(CString::EmptyString, NegativeCount, convertIntToString(count));
    // A count of 0 ends the list and has no name after it, so reading one here would consume bytes
    // past the list.
    if (!error && count > 0)
        error = in.readString(name);
    if (error)
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul::AudioInterface
