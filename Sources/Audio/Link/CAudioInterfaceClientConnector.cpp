/*
 * Carries messages from the thread that receives them to the client. processBaseData stores the
 * bytes and sends the object its proxy event; the listener set up in init turns that into the
 * event whose handler, bound in registerHandlers, is onProcessBaseData. That drain takes all
 * queued messages at once and passes each to deliverBaseMessage, which reads the type number and
 * calls the matching client method. Two locks split the work: one for the queue, one for the
 * client pointer.
 */
#include "Audio/Link/CAudioInterfaceClientConnector.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CSystem.h"

namespace tul {

using namespace AudioInterface;

namespace {

constexpr char NoClientObject[] =
    "@tulstr_CAudioInterfaceClientConnector_onProcessBaseData_NoClientObject No client object defined.";

} // namespace

CAudioInterfaceClientConnector::~CAudioInterfaceClientConnector() = default;

void CAudioInterfaceClientConnector::registerHandlers(CObjectHandlers& handlers)
{
    CObject::registerHandlers(handlers);
    handlers.regEvent(CString(ProcessBaseDataEvent), &_onProcessBaseData);
}

unsigned long CAudioInterfaceClientConnector::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    listenObject(getFullName(), CString(ProcessBaseDataProxyEvent), CString(ProcessBaseDataEvent));
    return 0;
}

void CAudioInterfaceClientConnector::processBaseData(CBuffer<unsigned char>& data)
{
    {
        // The inner scope releases the queue lock before the event is sent, so the dispatch never
        // runs with it held.
        CSyncKeeper keeper(queueSync);
        // A null queue means nothing is pending: the drain takes the whole object away and the
        // next message creates a new one.
        if (!queue)
            queue = new CQueue;
        queue->add().assign(data.getData(), data.getSize());
        data.clear();
    }
    unsigned long error = sendEvent(CString(ProcessBaseDataProxyEvent), false);
    CSystem::echoErrorCodeInfo(error);
}

unsigned long CAudioInterfaceClientConnector::onProcessBaseData()
{
    CPtrKeeper<CQueue*> taken;
    {
        CSyncKeeper keeper(queueSync);
        // Messages that arrive during the drain go into a fresh queue. If three messages are
        // queued before the first event is handled, that drain delivers all three and the two
        // later events find null and return 0.
        taken = queue.release();
    }
    if (!taken)
        return 0;
    CSyncKeeper keeper(clientSync);
    // The queue was already taken, so without a client its messages are dropped along with this
    // error, not kept for a later client.
    if (!client)
        return TUL_NEW_ERROR(getFullName(), NoClientObject);
    for (int i = 0; i < taken->getCount(); ++i) {
        const CBuffer<unsigned char>& bytes = (*taken)[i];
        // A reader per message keeps unread trailing bytes from being taken as the start of the
        // next one.
        CMemoryReader reader(bytes.getData(), bytes.getSize());
        if (const unsigned long error = deliverBaseMessage(reader))
            return TUL_PASS_ERROR(error, getFullName());
    }
    return 0;
}

unsigned long CAudioInterfaceClientConnector::deliverBaseMessage(CInputStream& reader)
{
    int type = -1;
    if (const unsigned long error = reader.readInt32(type))
        return error;
    unsigned long error = 0;
    switch (type) {
    case UpdateUndoHistory:
        client->updateUndoHistory(reader);
        break;
    case UpdateParamInfo:
    case UpdateParam:
    case UpdateRegistry: {
        // Only the listener id is read here; the reader is passed on positioned just behind it, so
        // the client method reads the rest.
        CInt<0> listener;
        error = readMessage(reader, listener);
        if (error)
            break;
        if (type == UpdateParamInfo)
            client->updateParamInfo(listener.value, reader);
        else if (type == UpdateParam)
            client->updateParam(listener.value, reader);
        else
            client->updateRegistry(listener.value, reader);
        break;
    }
    case ClearClient:
        client->clearClient();
        break;
    case UpdateInternalChannelCount:
    case UpdateGroupCount: {
        CInt<0> count;
        error = readMessage(reader, count);
        if (!error && type == UpdateInternalChannelCount)
            client->updateInternalChannelCount(count.value);
        else if (!error)
            client->updateGroupCount(count.value);
        break;
    }
    case UpdateIOChannelCounts: {
        CUpdateIOChannelCounts counts;
        error = readMessage(reader, counts);
        if (!error)
            client->updateIOChannelCounts(counts.inputs, counts.outputs, counts.sideChainInputs);
        break;
    }
    case UpdateSampleRate: {
        CUpdateSampleRate rate;
        error = readMessage(reader, rate);
        if (!error)
            client->updateSampleRate(rate.rate);
        break;
    }
    case RegistryData: {
        CRegistryData head;
        error = readMessage(reader, head);
        if (!error)
            client->processRegistryData(head.listenerId, head.tag, head.isPreset, reader);
        break;
    }
    case VizData:
    case ExportSlotNames:
        // Without a processor the message is skipped and counts as delivered, since error stays 0.
        if (CAudioInterfaceVizProcessor* processor = client->vizProcessor) {
            // The processor's failure is its own: logged, and the drain goes on.
            unsigned long failure = type == VizData ? processor->onVizData(reader) : processor->onExportSlotNames(reader);
            CSystem::echoErrorCodeInfo(failure);
        }
        break;
    default:
        // Types outside 30 to 41 (client types among them) are skipped.
        break;
    }
    return error;
}

} // namespace tul
