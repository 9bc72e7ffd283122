#pragma once

#include "Audio/Link/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CPtrKeeper.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

class CInputStream;
class COutputStream;

// The editor-link protocol between the audio side of one instance (the
// interface base) and its editors (interface clients). A message is one
// buffer: the int32 type, then the fields of the type with nothing between
// them, no length and no checksum. int32 little-endian; a flag is an int32 0
// or 1 (any non-zero reads as true); a double is 8 bytes IEEE 754
// little-endian; a string is a string record (int32 byte length, UTF-8).
// An embedded record (parameter description, change record, preset, bank,
// visualization data list, export slot names list) is always the last field
// and is written and read by its own store and load. Bytes after the last
// field a receiver reads are ignored.
//
// Types 0 to 29 go from a client to the base, 30 to 41 from the base to one
// client or (client id -1) to every client. Each message type below is a
// structure of its fields after the type, in wire order, with one
// description of them (fields) that both the writer and the reader follow:
//
//  0 createUndoData      undoId, name, flag combinable, combineKey
//  1 removeUndoData      undoId
//  2 submitUndoData      undoId, name
//  3 requestUndoHistory  clientId
//  4 setUndoHistoryPos   position
//  5 registerParam...    name, listenerId
//  6 unregisterParam...  listenerId
//  7 changeParam         listenerId, undoId; change record
//  8 resetParam          listenerId, group, element, undoId, flag useFirst
//  9 registerRegistry... name, listenerId
// 10 unregisterRegistry. listenerId
// 11 setCurrentProgram   listenerId, program
// 12 renamePreset        listenerId, index, name
// 13 activateFactory...  listenerId, index
// 14 activatePreset      listenerId, group; preset
// 15 requestPreset       listenerId, tag, flag fromFactory, index, group
// 16 requestBank         listenerId, tag, flag fromFactory
// 17 setDefaultPreset    listenerId; preset
// 18-20 activateDefaultPreset, exchangeShadowPreset, updateShadowPreset:
//                        listenerId
// 21 registerVizListener slot, name, listenerId
// 22 unregisterViz...    listenerId
// 23-28 requestVizData, requestExportSlotNames, requestInternalChannelCount,
//       requestGroupCount, requestIOChannelCounts, requestSampleRate:
//                        clientId
// 29 importChannelLabels nothing
// 30 undo history        position, count, count strings
// 31 param info          listenerId; parameter description
// 32 param change        listenerId; change record
// 33 registry change     listenerId, flag factoryList, registryId,
//                        currentIndex, count, count strings
// 34 clear               nothing
// 35, 36                 count
// 37 io channel counts   inputs, outputs, sideChainInputs
// 38 sample rate         double
// 39 registry data       listenerId, tag, flag isPreset; preset or bank
// 40 viz data            visualization data list
// 41 export slot names   export slot names list
//
// Ids: a client id comes from the transport (-1 until then); listener and
// undo-data ids are (client id << 16) + a per-kind counter from 1.
namespace AudioInterface {

enum EMessageType : int32_t {
    CreateUndoData = 0,
    RemoveUndoData = 1,
    SubmitUndoData = 2,
    RequestUndoHistory = 3,
    SetUndoHistoryPos = 4,
    RegisterParamListener = 5,
    UnregisterParamListener = 6,
    ChangeParam = 7,
    ResetParam = 8,
    RegisterRegistryListener = 9,
    UnregisterRegistryListener = 10,
    SetCurrentProgram = 11,
    RenamePreset = 12,
    ActivateFactoryPreset = 13,
    ActivatePreset = 14,
    RequestPreset = 15,
    RequestBank = 16,
    SetDefaultPreset = 17,
    ActivateDefaultPreset = 18,
    ExchangeShadowPreset = 19,
    UpdateShadowPreset = 20,
    RegisterVizListener = 21,
    UnregisterVizListener = 22,
    RequestVizData = 23,
    RequestExportSlotNames = 24,
    RequestInternalChannelCount = 25,
    RequestGroupCount = 26,
    RequestIOChannelCounts = 27,
    RequestSampleRate = 28,
    ImportChannelLabels = 29,
    UpdateUndoHistory = 30,
    UpdateParamInfo = 31,
    UpdateParam = 32,
    UpdateRegistry = 33,
    ClearClient = 34,
    UpdateInternalChannelCount = 35,
    UpdateGroupCount = 36,
    UpdateIOChannelCounts = 37,
    UpdateSampleRate = 38,
    RegistryData = 39,
    VizData = 40,
    ExportSlotNames = 41,
};

constexpr int FirstClientType = CreateUndoData;
constexpr int LastClientType = ImportChannelLabels;
constexpr int FirstBaseType = UpdateUndoHistory;
constexpr int LastBaseType = ExportSlotNames;

// Every message and record frame is built in a memory write buffer of this
// block size.
constexpr int MessageBlockSize = 2048;

// Listener and undo-data ids: the client in the high half, a counter of 1 to
// MaxIdCounter in the low half.
constexpr int IdShift = 16;
constexpr int MaxIdCounter = 0xFFFF;
// The id, or -1 when the client has no id or the counter is spent: such an
// id would address another client (or every client).
int makeId(int clientId, int counter);
// The client a listener id addresses (an arithmetic shift).
inline int clientOfId(int id) { return id >> IdShift; }

// The shapes of the messages: T is the type, the members are the fields in
// wire order.
template <int T>
struct CEmpty {
    static constexpr int Type = T;
    template <class M, class V>
    static void fields(M&, V&)
    {
    }
};

template <int T>
struct CInt {
    static constexpr int Type = T;
    int32_t value = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.value);
    }
};

template <int T>
struct CNameAndId {
    static constexpr int Type = T;
    CString name;
    int32_t listenerId = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.name);
        v(m.listenerId);
    }
};

template <int T>
struct CTwoInts {
    static constexpr int Type = T;
    int32_t first = 0;
    int32_t second = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.first);
        v(m.second);
    }
};

struct CCreateUndoData {
    static constexpr int Type = CreateUndoData;
    int32_t undoId = 0;
    CString name;
    bool combinable = false;
    int32_t combineKey = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.undoId);
        v(m.name);
        v(m.combinable);
        v(m.combineKey);
    }
};

struct CSubmitUndoData {
    static constexpr int Type = SubmitUndoData;
    int32_t undoId = 0;
    CString name;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.undoId);
        v(m.name);
    }
};

struct CResetParam {
    static constexpr int Type = ResetParam;
    int32_t listenerId = 0;
    int32_t group = 0;
    int32_t element = 0;
    int32_t undoId = 0;
    bool useFirstElement = false;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.listenerId);
        v(m.group);
        v(m.element);
        v(m.undoId);
        v(m.useFirstElement);
    }
};

struct CRenamePreset {
    static constexpr int Type = RenamePreset;
    int32_t listenerId = 0;
    int32_t index = 0;
    CString name;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.listenerId);
        v(m.index);
        v(m.name);
    }
};

struct CRequestPreset {
    static constexpr int Type = RequestPreset;
    int32_t listenerId = 0;
    int32_t tag = 0;
    bool fromFactory = false;
    int32_t index = 0;
    int32_t group = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.listenerId);
        v(m.tag);
        v(m.fromFactory);
        v(m.index);
        v(m.group);
    }
};

struct CRequestBank {
    static constexpr int Type = RequestBank;
    int32_t listenerId = 0;
    int32_t tag = 0;
    bool fromFactory = false;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.listenerId);
        v(m.tag);
        v(m.fromFactory);
    }
};

struct CRegisterVizListener {
    static constexpr int Type = RegisterVizListener;
    int32_t slot = 0;
    CString name;
    int32_t listenerId = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.slot);
        v(m.name);
        v(m.listenerId);
    }
};

struct CUpdateUndoHistory {
    static constexpr int Type = UpdateUndoHistory;
    int32_t position = 0;
    CStructArray<CString> names;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.position);
        v(m.names);
    }
};

// The fields of 33 after the listener id, which the client reads.
struct CRegistryList {
    bool factoryList = false;
    CString registryId;
    int32_t currentIndex = 0;
    CStructArray<CString> names;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.factoryList);
        v(m.registryId);
        v(m.currentIndex);
        v(m.names);
    }
};

struct CUpdateRegistry {
    static constexpr int Type = UpdateRegistry;
    int32_t listenerId = 0;
    CRegistryList list;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.listenerId);
        CRegistryList::fields(m.list, v);
    }
};

struct CUpdateIOChannelCounts {
    static constexpr int Type = UpdateIOChannelCounts;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t sideChainInputs = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.inputs);
        v(m.outputs);
        v(m.sideChainInputs);
    }
};

struct CUpdateSampleRate {
    static constexpr int Type = UpdateSampleRate;
    double rate = 0;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.rate);
    }
};

struct CRegistryData {
    static constexpr int Type = RegistryData;
    int32_t listenerId = 0;
    int32_t tag = 0;
    bool isPreset = false;
    template <class M, class V>
    static void fields(M& m, V& v)
    {
        v(m.listenerId);
        v(m.tag);
        v(m.isPreset);
    }
};

// Client messages.
using CRemoveUndoData = CInt<RemoveUndoData>;
using CRequestUndoHistory = CInt<RequestUndoHistory>;
using CSetUndoHistoryPos = CInt<SetUndoHistoryPos>;
using CRegisterParamListener = CNameAndId<RegisterParamListener>;
using CUnregisterParamListener = CInt<UnregisterParamListener>;
using CChangeParam = CTwoInts<ChangeParam>; // listener id, undo-data id
using CRegisterRegistryListener = CNameAndId<RegisterRegistryListener>;
using CUnregisterRegistryListener = CInt<UnregisterRegistryListener>;
using CSetCurrentProgram = CTwoInts<SetCurrentProgram>;         // listener id, program
using CActivateFactoryPreset = CTwoInts<ActivateFactoryPreset>; // listener id, index
using CActivatePreset = CTwoInts<ActivatePreset>;               // listener id, group
using CSetDefaultPreset = CInt<SetDefaultPreset>;
using CActivateDefaultPreset = CInt<ActivateDefaultPreset>;
using CExchangeShadowPreset = CInt<ExchangeShadowPreset>;
using CUpdateShadowPreset = CInt<UpdateShadowPreset>;
using CUnregisterVizListener = CInt<UnregisterVizListener>;
using CRequestVizData = CInt<RequestVizData>;
using CRequestExportSlotNames = CInt<RequestExportSlotNames>;
using CRequestInternalChannelCount = CInt<RequestInternalChannelCount>;
using CRequestGroupCount = CInt<RequestGroupCount>;
using CRequestIOChannelCounts = CInt<RequestIOChannelCounts>;
using CRequestSampleRate = CInt<RequestSampleRate>;
using CImportChannelLabels = CEmpty<ImportChannelLabels>;
// Base messages.
using CUpdateParamInfo = CInt<UpdateParamInfo>; // listener id
using CUpdateParam = CInt<UpdateParam>;         // listener id
using CClearClient = CEmpty<ClearClient>;
using CUpdateInternalChannelCount = CInt<UpdateInternalChannelCount>;
using CUpdateGroupCount = CInt<UpdateGroupCount>;
using CVizData = CEmpty<VizData>;
using CExportSlotNames = CEmpty<ExportSlotNames>;

// Writes each field; a failed write is logged and the next field is still
// written, so that a message always goes out whole.
class CFieldWriter {
public:
    explicit CFieldWriter(COutputStream& out) : out(out) {}
    void operator()(const int32_t& value);
    void operator()(const bool& flag);
    void operator()(const double& value);
    void operator()(const CString& text);
    // count, then count strings.
    void operator()(const CStructArray<CString>& texts);

private:
    void check(unsigned long error);

    COutputStream& out;
};

// Reads each field until the first failure, which it keeps. A list grows by
// one string at a time as its bytes arrive; a negative count fails before
// anything is read. On failure a list holds the strings read completely.
class CFieldReader {
public:
    explicit CFieldReader(CInputStream& in) : in(in) {}
    void operator()(int32_t& value);
    void operator()(bool& flag);
    void operator()(double& value);
    void operator()(CString& text);
    void operator()(CStructArray<CString>& texts);

    unsigned long takeError() { return error; }

private:
    CInputStream& in;
    unsigned long error = 0;
};

// Writes the type and the fields (the embedded record, if any, is the
// caller's to write after them). Never fails: failed fields are logged.
template <class M>
void writeMessage(COutputStream& out, const M& message)
{
    CFieldWriter writer(out);
    writer(int32_t(M::Type));
    M::fields(message, writer);
}

// Reads the fields after the type, which the caller has read.
template <class M>
[[nodiscard]] unsigned long readMessage(CInputStream& in, M& message)
{
    CFieldReader reader(in);
    M::fields(message, reader);
    return reader.takeError();
}

// Logs the failed write of an embedded record (the message still goes out).
void logWriteError(unsigned long error);

// Reads the body of message 40 (after its type): the time, then groups of
// int32 n > 0, the visualization name and n record frames, up to an int32
// 0. Each record is handed, with its group's name, to onRecord (a keeper
// left empty by a skipped frame of an unknown kind is not handed on). A
// negative n fails; no n sizes anything.
template <class F>
[[nodiscard]] unsigned long readVizDataList(CInputStream& in, double& time, F&& onRecord);
[[nodiscard]] unsigned long readVizDataGroupHeader(CInputStream& in, int& count, CString& name);
[[nodiscard]] unsigned long readVizDataTime(CInputStream& in, double& time);

template <class F>
unsigned long readVizDataList(CInputStream& in, double& time, F&& onRecord)
{
    if (const unsigned long error = readVizDataTime(in, time))
        return error;
    for (;;) {
        int count = 0;
        CString name;
        if (const unsigned long error = readVizDataGroupHeader(in, count, name))
            return error;
        if (count == 0)
            return 0;
        for (int i = 0; i < count; ++i) {
            CPtrKeeper<CAudioVizData*> record;
            if (const unsigned long error = CAudioVizData::createAndLoad(in, record))
                return error;
            if (record)
                onRecord(name, record);
        }
    }
}

} // namespace AudioInterface

} // namespace tul
