// libFuzzer target of the editor's visualization exchange: the replies that
// the audio side sends it, read as a run of operations on one exchange with
// three listeners (two under "meter" with different filters, one under
// "scope"). Each operation is a byte, then for the two replies a 16-bit
// little-endian length and that many bytes of body:
//   0  a data reply (reply 40's body: time, then groups of records)
//   1  an export slot names reply (reply 41's body)
//   2  a tick of the exchange's timer (idle accounting)
//   3  the client's "clear"
// Errors are expected; crashes, leaks, reads outside the input, records
// reaching a listener whose filters refuse them and held records stamped no
// later than a reply's time are what it reports. An empty corpus will do;
// the byte rows of Tests/UI/ParamUI/CVizExchangeTest.cpp behind a 0 and a
// length make good seeds.

#include "Audio/Link/CAudioVizData.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "UI/ParamUI/CVizExchange.h"
#include "UI/ParamUI/CVizListener.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace tul;

// Checks every record against the filters it was registered with and reads
// each of its common fields.
class CCheckingListener : public CVizListener {
public:
    CCheckingListener(int exportSlot, int group, int index) : exportSlot(exportSlot), group(group), index(index) {}

    void onVizClear() override { ++clears; }
    void onVizUpdate(const CString&, CAudioVizData* data) override
    {
        if (!data || data->exportSlot != exportSlot)
            std::abort();
        if (exportSlot < 0 && group != -1 && data->group != group)
            std::abort();
        if (index != -1 && data->index != -1 && data->index != index)
            std::abort();
        sum += double(data->getKind()) + data->displayTime;
    }

    int exportSlot;
    int group;
    int index;
    int clears = 0;
    double sum = 0.0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    CVizExchange exchange;
    CCheckingListener own(-1, -1, -1);
    CCheckingListener filtered(-1, 1, 3);
    CCheckingListener scope(-1, 0, -1);
    exchange.registerVizListener(&own, CString("meter"), -1, -1, -1);
    exchange.registerVizListener(&filtered, CString("meter"), -1, 1, 3);
    exchange.registerVizListener(&scope, CString("scope"), -1, 0, -1);

    size_t pos = 0;
    while (pos < size) {
        const uint8_t operation = data[pos++] % 4;
        if (operation >= 2) {
            static_cast<void>(isError(operation == 2 ? exchange.onTimer() : exchange.onClear()));
            continue;
        }
        if (size - pos < 2)
            break;
        const size_t length = std::min<size_t>(size_t(data[pos]) | size_t(data[pos + 1]) << 8, size - pos - 2);
        pos += 2;
        CMemoryReader reader(data + pos, int(length));
        pos += length;
        if (operation == 1) {
            static_cast<void>(isError(exchange.onExportSlotNames(reader)));
            continue;
        }
        double time = 0.0;
        const bool timeRead = length >= 8 && !isError(CMemoryReader(data + pos - length, 8).readDouble(time));
        static_cast<void>(isError(exchange.onVizData(reader)));
        // Whatever the rest of the reply held, nothing due at its time
        // stays held.
        if (timeRead)
            for (const auto* held = exchange.getHeldData().firstNode(); held;
                 held = exchange.getHeldData().nextNode(held))
                if (held->key <= time)
                    std::abort();
    }
    return 0;
}
