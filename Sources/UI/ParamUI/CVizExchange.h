#pragma once

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"
#include "UI/ParamUI/CVizListener.h"

namespace tul {

class CInputStream;

// "ui:viz-exchange": the editor-side consumer of the visualization records
// that the audio side collects. On its timer (child "timer", "viz-fps" ticks
// a second, never below 1) it asks the editor link's client
// ("interface-client", required) for the records collected since the last
// request, and hands each record of a reply to the listeners registered
// under the record's visualization name whose filters accept it: at once
// when its stamp is not later than the reply's time, else held until the
// first later reply whose time reaches the stamp (delivered before that
// reply's own records, smaller stamps first). A listener without a record
// for idleTickLimit ticks (a quarter of a second) is told once that its data
// is gone; the client's "clear" tells every listener and drops the held
// records. It also keeps the export slot names of the last names reply and
// sends "export-slot-names-changed" after each.
//
// Reply bodies, as the client hands them over (after the reply code):
//   data:  float64 reply time T, then groups [int32 record count N (0 ends
//          the reply), string name, N record frames (CAudioVizData)].
//   names: int32 count N, then N pairs [int32 export slot, string name].
//
// Everything runs on the editor's main thread (ticks, the client's drain,
// its "clear"); no lock. Listeners are called while the maps are walked: a
// listener must not register or unregister from within its calls.
class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
public:
    static constexpr char Tag[] = "ui:viz-exchange";
    static constexpr char ExportSlotNamesChangedEvent[] = "export-slot-names-changed";

    // One listener's record under one name.
    struct CListener {
        int32_t listenerId = -1;
        // -1: the instance's own visualization of that name.
        int32_t exportSlot = -1;
        // Applied to the instance's own records only; -1: any group.
        int32_t groupFilter = -1;
        // -1: any index.
        int32_t indexFilter = -1;
        int32_t idleTicks = 0;
        bool isCleared = true;
    };
    // A record stamped later than its reply, with the name it came under.
    struct CHoldDataItem {
        CString name;
        CPtrKeeper<CAudioVizData*> data;
    };
    using CListeners = CMap<CVizListener*, CListener>;
    // Room for eight items inline.
    using CHoldDataItems = CStructArray<CHoldDataItem, 8 * sizeof(CHoldDataItem*)>;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_EVENT_THUNK(CVizExchange, Clear)
    TUL_EVENT_THUNK(CVizExchange, Timer)

    CVizExchange() = default;
    ~CVizExchange() override;

    // Finds the client, follows its "clear", becomes its visualization
    // processor, starts the timer and asks for the export slot names.
    [[nodiscard]] unsigned long init() override;
    // No reply reaches the exchange after this; every listening at the
    // client ends (the records stay).
    void releaseBridges() override;

    void registerVizListener(CVizListener* listener, const CString& name, int exportSlot, int group, int index);
    void unregisterVizListener(CVizListener* listener, const CString& name);
    void unregisterAllListeners();
    // Delivers one record to the accepting listeners of the name; the
    // keeper keeps the record.
    void addVizData(const CString& name, CPtrKeeper<CAudioVizData*>& data);

    [[nodiscard]] unsigned long onVizData(CInputStream& stream) override;
    [[nodiscard]] unsigned long onExportSlotNames(CInputStream& stream) override;
    double getVizFPS() const override { return vizFPS; }
    // Idle accounting, then one request.
    [[nodiscard]] virtual unsigned long onTimer();
    // Drops the held records and tells every listener.
    [[nodiscard]] virtual unsigned long onClear();

    int getIdleTickLimit() const { return idleTickLimit; }
    const CMap<int, CString>& getExportSlotNames() const { return exportSlotNames; }
    const CMap<CString, CListeners>& getListeners() const { return listeners; }
    const CMap<double, CHoldDataItems>& getHeldData() const { return heldData; }

private:
    // Delivers and drops the held records stamped at or before time.
    void releaseDueRecords(double time);
    // One group of a data reply; false at the count 0 that ends the reply.
    [[nodiscard]] unsigned long readGroup(CInputStream& stream, double time, bool& more);

    // Not owned; null until init finds it.
    cptr<CAudioInterfaceClient*> client;
    double vizFPS = 1.0;
    CMap<int, CString> exportSlotNames;
    // A name has an entry only while it has a record.
    CMap<CString, CListeners> listeners;
    int idleTickLimit = 0;
    CMap<double, CHoldDataItems> heldData;
};

} // namespace tul
