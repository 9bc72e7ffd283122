#pragma once

// The editor link's transport for tests: it stands for the Audio Unit
// transport (custom properties carrying each message, an editor timer that
// collects the replies), with concrete connectors under test tags.
//
// The transport hands out client ids at attach (0, 1, 2, ... in order),
// keeps one queue per client under its lock, copies a base message for -1
// to every client and drops one for an unknown id, and hands each client
// message to the base connector with its writer's id. tick() stands for one
// tick of an editor's timer: the client connector takes its whole queue and
// passes each message to processBaseData in order.

#include "../Core/CObjectEventsTestSupport.h"
#include "../Startup/StartupTestSupport.h"

#include "Audio/Link/CAudioInterfaceBaseConnector.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceClientConnector.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CSystem.h"
#include "Core/CNotifyServer.h"
#include "Platform/Events/CEventQueue.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tul::test {

using CBytesVector = std::vector<uint8_t>;

class CLoopbackBaseConnector;
class CLoopbackClientConnector;

class CLoopbackTransport {
public:
    int attachClient(CLoopbackClientConnector* connector)
    {
        std::lock_guard<std::mutex> keeper(lock);
        const int id = nextId++;
        clients[id].connector = connector;
        return id;
    }
    void detachClient(int id)
    {
        std::lock_guard<std::mutex> keeper(lock);
        clients.erase(id);
    }
    void attachBase(CLoopbackBaseConnector* connector)
    {
        std::lock_guard<std::mutex> keeper(lock);
        base = connector;
    }

    void sendToClient(int clientId, const CBuffer<unsigned char>& data)
    {
        const CBytesVector bytes(data.begin(), data.end());
        std::lock_guard<std::mutex> keeper(lock);
        if (clientId == -1) {
            for (auto& [id, client] : clients)
                client.queue.push_back(bytes);
            return;
        }
        auto found = clients.find(clientId);
        if (found != clients.end())
            found->second.queue.push_back(bytes);
    }
    // The base handles one message at a time, on the writer's thread.
    bool sendToBase(int clientId, const CBuffer<unsigned char>& data);

    std::deque<CBytesVector> takeQueue(int clientId)
    {
        std::lock_guard<std::mutex> keeper(lock);
        auto found = clients.find(clientId);
        if (found == clients.end())
            return {};
        return std::exchange(found->second.queue, {});
    }
    size_t queued(int clientId)
    {
        std::lock_guard<std::mutex> keeper(lock);
        auto found = clients.find(clientId);
        return found == clients.end() ? 0 : found->second.queue.size();
    }

private:
    struct CClient {
        CLoopbackClientConnector* connector = nullptr;
        std::deque<CBytesVector> queue;
    };

    std::mutex lock;
    std::map<int, CClient> clients;
    CLoopbackBaseConnector* base = nullptr;
    int nextId = 0;
};

// The transport's base end: it hands each client message to
// processClientData with its writer's id and records the message (with the
// first line of a refusal, which the transport otherwise only logs).
class CLoopbackBaseConnector : public CAudioInterfaceBaseConnector {
public:
    struct CReceived {
        int writer;
        CBytesVector bytes;
        std::string refusal;
    };

    void sendDataToClient(int clientId, CBuffer<unsigned char>& data) override
    {
        transport->sendToClient(clientId, data);
        data.clear();
    }
    // Whether the base handled the message without error, as the Audio
    // Unit transport answers its writer.
    bool receive(int clientId, const CBuffer<unsigned char>& data)
    {
        CSyncKeeper keeper(getSync());
        CMemoryReader reader(data.getData(), data.getSize());
        unsigned long error = processClientData(reader, clientId);
        const std::string refusal = error ? toStdString(errorInfo(error)->getLine(0)) : std::string();
        received.push_back({clientId, CBytesVector(data.begin(), data.end()), refusal});
        // The transport disposes of a failure: it goes to the log.
        CSystem::echoErrorCodeInfo(error);
        return !error;
    }
    std::vector<CReceived> take()
    {
        CSyncKeeper keeper(getSync());
        return std::exchange(received, {});
    }

    CLoopbackTransport* transport = nullptr;

private:
    std::vector<CReceived> received;
};

inline bool CLoopbackTransport::sendToBase(int clientId, const CBuffer<unsigned char>& data)
{
    CLoopbackBaseConnector* target = nullptr;
    {
        std::lock_guard<std::mutex> keeper(lock);
        target = base;
    }
    if (!target)
        return false;
    return target->receive(clientId, data);
}

// The transport's editor end: its id comes at attach; "transport" is a
// pointer attribute set before init.
class CLoopbackClientConnector : public CAudioInterfaceClientConnector {
public:
    [[nodiscard]] unsigned long init() override
    {
        if (const unsigned long error = CAudioInterfaceClientConnector::init())
            return error;
        transport = static_cast<CLoopbackTransport*>(getPointerAttribute(CString("transport"), nullptr));
        if (transport)
            clientId = transport->attachClient(this);
        return 0;
    }
    void releaseBridges() override
    {
        if (transport && clientId != -1)
            transport->detachClient(clientId);
        CAudioInterfaceClientConnector::releaseBridges();
    }
    bool sendDataToBase(CBuffer<unsigned char>& data) override
    {
        return transport && transport->sendToBase(clientId, data);
    }
    // One tick of the editor's timer.
    void tick()
    {
        if (!transport)
            return;
        for (CBytesVector& message : transport->takeQueue(clientId)) {
            CBuffer<unsigned char> data;
            data.assign(message.data(), int(message.size()));
            processBaseData(data);
        }
    }

    CLoopbackTransport* transport = nullptr;
};

inline constexpr char LoopbackBaseTag[] = "test:interface-base-connector-loopback";
inline constexpr char LoopbackClientTag[] = "test:interface-client-connector-loopback";

// The tables are never destroyed: their memory goes with the pools when the
// start-up is released.
inline void registerLoopbackClasses()
{
    static CObjectHandlersList& tables = *new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(LoopbackBaseTag)))
        return;
    ASSERT_EQ(CObject::registerCreator(
                  {LoopbackBaseTag, &CObject::createBound<CLoopbackBaseConnector>, &CObject::registerHandlers}, tables),
              0u);
    ASSERT_EQ(CObject::registerCreator({LoopbackClientTag, &CObject::createBound<CLoopbackClientConnector>,
                                        &CAudioInterfaceClientConnector::registerHandlers},
                                       tables),
              0u);
    if (!CObject::Creators->findNode(CString(HolderTag))) {
        ASSERT_EQ(CObject::registerCreator(
                      {HolderTag, &CObject::createBound<CTestBridgeHolder>, &CObject::registerHandlers}, tables),
                  0u);
    }
}

// The base end in a tree of its own.
struct CLoopbackBase {
    explicit CLoopbackBase(CLoopbackTransport& transport)
    {
        registerLoopbackClasses();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(nullptr);
        CObject* child = nullptr;
        EXPECT_EQ(errorMessage(root->addChild(child, CString(LoopbackBaseTag), CString("interface-base-connector"),
                                              false)),
                  "");
        connector = dynamic_cast<CLoopbackBaseConnector*>(child);
        connector->transport = &transport;
        transport.attachBase(connector);
    }
    ~CLoopbackBase() { root->release(); }
    CLoopbackBase(const CLoopbackBase&) = delete;
    CLoopbackBase& operator=(const CLoopbackBase&) = delete;

    CObject* root;
    CLoopbackBaseConnector* connector;
};

// An editor's end of the link below parent, as the user-interface
// description lays it out: the connector "interface-client-connector"
// (attached to the transport) and the interface client "interface-client",
// whose init is the caller's.
struct CLoopbackLink {
    CLoopbackLink(CObject* parent, CLoopbackTransport* transport, const char* groupNamesParam = "")
    {
        registerLoopbackClasses();
        connector = dynamic_cast<CLoopbackClientConnector*>(add(parent, LoopbackClientTag, "interface-client-connector"));
        EXPECT_EQ(errorMessage(connector->setAttribute(CString("transport"), static_cast<void*>(transport), false)), "");
        EXPECT_EQ(errorMessage(connector->init()), "");
        client = dynamic_cast<CAudioInterfaceClient*>(add(parent, "audio:interface-client", "interface-client"));
        EXPECT_EQ(errorMessage(client->setAttribute(CString("client-connector"),
                                                    CString("^interface-client-connector"), false)),
                  "");
        EXPECT_EQ(errorMessage(client->setAttribute(CString("group-names-param"), CString(groupNamesParam), false)),
                  "");
    }

    static CObject* add(CObject* parent, const char* tag, const char* name)
    {
        CObject* child = nullptr;
        EXPECT_EQ(errorMessage(parent->addChild(child, CString(tag), CString(name), false)), "");
        return child;
    }

    CLoopbackClientConnector* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

// One editor's tree, made on the calling thread (its main thread): a root
// with a dispatcher > a bridge holder > the connector and the interface
// client.
struct CLoopbackEditor {
    CLoopbackEditor(CLoopbackTransport* transport, const char* groupNamesParam = "")
    {
        registerLoopbackClasses();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        CObject* holder = CLoopbackLink::add(root, HolderTag, "editor");
        const CLoopbackLink link(holder, transport, groupNamesParam);
        connector = link.connector;
        client = link.client;
    }
    ~CLoopbackEditor() { root->release(); }
    CLoopbackEditor(const CLoopbackEditor&) = delete;
    CLoopbackEditor& operator=(const CLoopbackEditor&) = delete;

    unsigned long init() { return client->init(); }
    // The editor's timer tick, then the main thread's event loop.
    void tick()
    {
        connector->tick();
        CEventQueue::getMainQueue().pump();
    }

    CObject* root;
    CLoopbackClientConnector* connector;
    CAudioInterfaceClient* client;
};

// Every field as text, in wire order: "65537 'u' true 7", lists as
// ['a','b'].
struct CFieldText {
    void separate()
    {
        if (!text.empty())
            text += ' ';
    }
    void operator()(const int32_t& value)
    {
        separate();
        text += std::to_string(value);
    }
    void operator()(const bool& flag)
    {
        separate();
        text += flag ? "true" : "false";
    }
    void operator()(const double& value)
    {
        separate();
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        text += buffer;
    }
    void operator()(const CString& value)
    {
        separate();
        text += "'" + toStdString(value) + "'";
    }
    void operator()(const CStructArray<CString>& values)
    {
        separate();
        text += "[";
        for (int i = 0; i < values.getCount(); ++i)
            text += (i ? ",'" : "'") + toStdString(values[i]) + "'";
        text += "]";
    }
    std::string text;
};

// Bytes as spaced upper-case hex ("05 00 00 00").
inline std::string hex(const CBytesVector& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

} // namespace tul::test
