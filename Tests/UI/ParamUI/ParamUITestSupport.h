#pragma once

// Shared by the tests of the parameter-bound editor: the product's instance
// over the loopback with the requests its base receives as text, editors
// with parameter bridges, a bridge whose answers a test sets, and handlers
// of UI parameters that log what reaches them.

#include "../../Audio/ParamInstanceSupport.h"
#include "../EditorTreeTestSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Core/CSharedAttribute.h"
#include "Core/EventParams.h"
#include "Core/NumberFormat.h"
#include "UI/ParamUI/CParamBridgeAudio.h"
#include "UI/ParamUI/CUIParam.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

using Lines = std::vector<std::string>;

using CAttributePairs = std::vector<std::pair<const char*, const char*>>;

inline CObject::CAttributeMap attributeMap(const CAttributePairs& pairs)
{
    CObject::CAttributeMap map;
    for (const auto& [name, value] : pairs)
        map.insertNode(CString(name))->value.setString(CString(value));
    return map;
}

// A child made and initialised as the loader makes one, with its attributes.
template <class T = CObject>
T* makeChild(CObject* parent, const char* tag, const char* name, const CAttributePairs& pairs = {})
{
    const CObject::CAttributeMap attrs = attributeMap(pairs);
    T* child = nullptr;
    EXPECT_EQ(errorMessage(parent->createChild(child, CString(tag), CString(name), false, &attrs, nullptr)), "")
        << name;
    return child;
}

// The attributes of a UI parameter in bridge mode (the description's scheme
// gives the same).
inline CAttributePairs bridgeParam(const char* bridge, const char* element = "0", const char* selector = "")
{
    return {{"shared-attribute", ""}, {"bridge", bridge}, {"element", element}, {"group-selector", selector}};
}

// The strings of a value list (or any string array), in order.
inline Lines linesOf(const CStructArray<CString>& strings)
{
    Lines lines;
    for (int i = 0; i < strings.getCount(); ++i)
        lines.push_back(toStdString(strings[i]));
    return lines;
}

// Numbers as the tests write them: "%g".
inline std::string num(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A client request as text: the type, then its fields in wire order, ids as
// numbers ("0 1 'Audio delay change (1)' false -1"); a change names its
// listener, its undo record and then "g<group> e<element> c<count>", "r"
// (replacing) or "-", and the values.
inline std::string requestText(const CBytesVector& bytes)
{
    using namespace AudioInterface;
    CMemoryReader in(bytes.data(), int(bytes.size()));
    int type = -1;
    if (isError(in.readInt32(type)))
        return "short";
    CFieldText fields;
    auto readAll = [&](auto message) {
        if (isError(readMessage(in, message)))
            return std::to_string(type) + " unread";
        decltype(message)::fields(message, fields);
        return std::to_string(type) + " " + fields.text;
    };
    switch (type) {
    case CreateUndoData: return readAll(CCreateUndoData{});
    case RemoveUndoData: return readAll(CRemoveUndoData{});
    case SubmitUndoData: return readAll(CSubmitUndoData{});
    case ResetParam: return readAll(CResetParam{});
    case ChangeParam: {
        CChangeParam ids;
        CAudioParamChangeData change;
        CAudioParamChangeData::CLoader loader;
        if (isError(readMessage(in, ids)) || isError(loader.load(in, change)))
            return "7 unread";
        std::string text = "7 " + std::to_string(ids.first) + " " + std::to_string(ids.second) + " g" +
                           std::to_string(change.group) + " e" + std::to_string(change.element) + " c" +
                           std::to_string(change.count) + (change.isReplacing ? " r" : " -");
        for (int i = 0; i < change.count * change.elementSize; ++i)
            text += (i ? "," : " ") + num(change.values[i]);
        return text;
    }
    default: return std::to_string(type);
    }
}

// The product's instance as the wrapper leaves it after its start-up: the
// definitions of the delay process, the preset name, the bypass switch and
// the instance name, the wrapper (8 internal channels, 8 groups) bound and
// the registries enabled.
struct CBridgeInstance : CInstance {
    CBridgeInstance() : quellan(collector)
    {
        param("preset-name");
        param("modBypass.enable");
        param("instance-name");
        wrapper.intChannels = 8;
        wrapper.groups = 8;
        connectHost(*this, wrapper);
        collector->enableRegistries();
    }

    // The undo records and the changes and resets the base received since
    // the last call; the other requests are left out.
    Lines requests()
    {
        using namespace AudioInterface;
        Lines lines;
        for (const CLoopbackBaseConnector::CReceived& message : connector->take()) {
            const int type = message.bytes.size() >= 4 ? int(message.bytes[0]) : -1;
            if (type == CreateUndoData || type == RemoveUndoData || type == SubmitUndoData || type == ChangeParam ||
                type == ResetParam)
                lines.push_back(requestText(message.bytes));
        }
        return lines;
    }
    Lines undoNames()
    {
        CStructArray<CString> names;
        int position = 0;
        base->getUndoHistory(names, position);
        Lines lines;
        for (int i = 0; i < names.getCount(); ++i)
            lines.push_back(toStdString(names[i]));
        return lines;
    }
    // The live values of group 0.
    std::vector<double> values(const char* path)
    {
        CAudioParam* live = collector->getParam(CString(QuellanPrefix) + CString(path));
        CSyncKeeper keeper(live->getSyncObject());
        const CAudioParamStorage& storage = live->getStorage();
        return {storage.getGroupValues(0), storage.getGroupValues(0) + storage.getElementCount(0)};
    }

    CWrapperDouble wrapper;
    CQuellanProcessDouble quellan;
};

// "param-change" and every other event a logging listener receives, as
// "<event> g<group> o<offset> c<count>" plus " r<is-replacing>" when given.
inline std::string paramChangeText(const CObject::CAttributeMap& params)
{
    using namespace EventParams;
    std::string text = "g" + std::to_string(readInt(params, ParamChangeEvent::GroupParam, -9)) + " o" +
                       std::to_string(readInt(params, ParamChangeEvent::ElementOffsetParam, -9)) + " c" +
                       std::to_string(readInt(params, ParamChangeEvent::ElementCountParam, -9));
    if (params.findNode(CString(ParamChangeEvent::IsReplacingParam)))
        text += " r" + std::to_string(readInt(params, ParamChangeEvent::IsReplacingParam, -9));
    return text;
}

// Logs the "param-change" events of the bridge it listens to.
class CParamChangeLog : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regEvent(CString("on-param-change"), &_onParamChange);
    }
    [[nodiscard]] unsigned long onParamChange(CAttributeMap& params)
    {
        lines.push_back(paramChangeText(params));
        return 0;
    }
    TUL_EVENT_PARAMS_THUNK(CParamChangeLog, ParamChange)

    void listen(const CObject* bridge)
    {
        listenObject(bridge->getFullName(), CString(ParamChangeEvent::Name), CString("on-param-change"));
    }
    Lines take() { return std::exchange(lines, {}); }

    Lines lines;
};

// What the handlers below heard, in order.
inline Lines& handlerLog()
{
    static Lines lines;
    return lines;
}

inline std::string shortName(const CObject* object)
{
    const std::string full = toStdString(object->getFullName());
    return full.substr(full.rfind('.') + 1);
}

// A direct-mode handler: "register p", "activate p", "deactivate p",
// "update p <offset> <count>", "unregister p" (p the UI parameter's name).
class CLoggingHandler : public CObject, public CUIParamUpdateHandler {
protected:
    void registerParam(CUIParam* param) override { handlerLog().push_back("register " + shortName(param)); }
    void activateParam(CUIParam* param) override { handlerLog().push_back("activate " + shortName(param)); }
    void deactivateParam(CUIParam* param) override { handlerLog().push_back("deactivate " + shortName(param)); }
    unsigned long updateParamState(CUIParam* param, int offset, int count) override
    {
        handlerLog().push_back("update " + shortName(param) + " " + std::to_string(offset) + " " +
                               std::to_string(count));
        return 0;
    }
    void unregisterParam(CUIParam* param) override { handlerLog().push_back("unregister " + shortName(param)); }
};

// Declares the slots "slots" lists (slot i is the i-th word, a path such as
// ".a"), with "disable-when-unbound" (default true); logs
// "handle <slot> <offset> <count>".
template <class Base>
class CSlotHandlerOf : public Base, public CUIParamUpdateHandler {
public:
    [[nodiscard]] unsigned long init() override
    {
        if (const unsigned long error = Base::init())
            return error;
        if (Base::findAttribute(CString("disable-when-unbound")))
            setDisableWhenUnbound(Base::getBoolAttribute(CString("disable-when-unbound"), true));
        CStructArray<CString, 32> names;
        Base::getStringAttribute(CString("slots")).split(names, ' ', true);
        for (int i = 0; i < names.getCount(); ++i)
            registerUIParam(i, names[i]);
        return 0;
    }

protected:
    unsigned long handleUIParam(const CUIParamChangeData& change) override
    {
        handlerLog().push_back("handle " + std::to_string(change.slotId) + " " + std::to_string(change.elementOffset) +
                               " " + std::to_string(change.elementCount));
        return 0;
    }
};

using CSlotHandler = CSlotHandlerOf<CObject>;

// A bridge whose answers the test sets: active or not, discrete or not, the
// element count of every group, element size 1, the real value of element e
// is values[e] within minimum .. maximum (0 .. 10 unless set; automation =
// (real - minimum) / (maximum - minimum)), defaults 0.5 (real) and 0.05
// (automation), texts "v<real>" (or texts[e] when `texts` is given, empty
// beyond it) and, for conversions, `display` (and texts[lround(real)] as
// the state name of a real value). Gestures, writes and resets are logged
// in `calls`. It stands in for the parameters the product lacks (names,
// grouping, routing, pairs, side chain, mute) at their bridges' paths.
class CScriptedBridge : public CParamBridge {
public:
    bool active = true;
    bool discrete = false;
    int elementCount = 4;
    double minimum = 0.0;
    double maximum = 10.0;
    std::vector<double> values = std::vector<double>(16, 0.0);
    std::string display;
    std::vector<std::string> texts;
    Lines calls;

    // Sends "param-change" as an audio bridge does.
    void announce(int group, int offset, int count, int isReplacing = -1)
    {
        CAttributeMap params;
        params.insertNode(CString(ParamChangeEvent::GroupParam))->value.setInt(group);
        params.insertNode(CString(ParamChangeEvent::ElementOffsetParam))->value.setInt(offset);
        params.insertNode(CString(ParamChangeEvent::ElementCountParam))->value.setInt(count);
        if (isReplacing >= 0)
            params.insertNode(CString(ParamChangeEvent::IsReplacingParam))->value.setInt(isReplacing);
        EXPECT_EQ(errorMessage(sendEvent(CString(ParamChangeEvent::Name), params, false)), "");
    }

    bool isActive() const override { return active; }
    bool isDiscrete() const override { return discrete; }
    int getElementCount(int) const override { return elementCount; }
    int getElementSize() const override { return 1; }
    double getMinValue(int) const override { return minimum; }
    double getMaxValue(int) const override { return maximum; }
    double convertRealToAutomationValue(double real, int) const override
    {
        return (real - minimum) / (maximum - minimum);
    }
    double convertAutomationToRealValue(double automation, int) const override
    {
        return minimum + automation * (maximum - minimum);
    }
    void getRealValue(int, int e, CSubDouble& out) const override { out[0] = values[size_t(e)]; }
    void getAutomationValue(int, int e, CSubDouble& out) const override
    {
        out[0] = convertRealToAutomationValue(values[size_t(e)], 0);
    }
    double getDefRealValue(int, int) const override { return 0.5; }
    double getDefAutomationValue(int, int) const override { return 0.05; }
    void getStringValue(int, int e, int, CString& out, int) const override
    {
        if (texts.empty())
            out = CString(("v" + num(values[size_t(e)])).c_str());
        else
            out = CString(size_t(e) < texts.size() ? texts[size_t(e)].c_str() : "");
    }
    CString convertAutomationToStringValue(double, int, int) const override { return CString(display.c_str()); }
    CString convertRealToStringValue(double real, int, int) const override
    {
        const long state = std::lround(real);
        return CString(state >= 0 && size_t(state) < texts.size() ? texts[size_t(state)].c_str() : "");
    }
    void startParamChange(int g, bool combining, int key) override
    {
        calls.push_back("start " + std::to_string(g) + (combining ? " combining " : " ") + std::to_string(key));
    }
    void finishParamChange() override { calls.push_back("finish"); }
    void setAutomationValue(int g, int e, CSubDouble value) override
    {
        calls.push_back("automation " + std::to_string(g) + " " + std::to_string(e) + " " + num(value[0]));
    }
    void setAutomationValues(int g, int first, int count, const CSubDouble* entries, bool isReplacing) override
    {
        std::string line = "automations " + std::to_string(g) + " " + std::to_string(first) + " " +
                           std::to_string(count) + (isReplacing ? " r" : " -");
        for (int i = 0; i < count; ++i)
            line.append(" ").append(num(entries[i][0]));
        calls.push_back(line);
    }
    void setRealValue(int g, int e, CSubDouble value) override
    {
        calls.push_back("real " + std::to_string(g) + " " + std::to_string(e) + " " + num(value[0]));
    }
    void setStringValue(int g, int e, int, const CString& text) override
    {
        calls.push_back("text " + std::to_string(g) + " " + std::to_string(e) + " " + toStdString(text));
    }
    void resetParam(int g, int e, int undoId, bool createUndo, bool useFirst) override
    {
        calls.push_back("reset " + std::to_string(g) + " " + std::to_string(e) + " " + std::to_string(undoId) +
                        (createUndo ? " undo" : "") + (useFirst ? " first" : ""));
    }
};

inline constexpr char ScriptedBridgeTag[] = "test:scripted-bridge";
inline constexpr char LoggingHandlerTag[] = "test:logging-handler";
inline constexpr char SlotHandlerTag[] = "test:slot-handler";
inline constexpr char ParamChangeLogTag[] = "test:param-change-log";

inline void registerParamUITestClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(ScriptedBridgeTag)))
        return;
    for (const CObjectClassEntry& entry :
         {CObjectClassEntry{ScriptedBridgeTag, &CObject::createBound<CScriptedBridge>, &CObject::registerHandlers},
          CObjectClassEntry{LoggingHandlerTag, &CObject::createBound<CLoggingHandler>, &CObject::registerHandlers},
          CObjectClassEntry{SlotHandlerTag, &CObject::createBound<CSlotHandler>, &CObject::registerHandlers},
          CObjectClassEntry{ParamChangeLogTag, &CObject::createBound<CParamChangeLog>,
                            &CParamChangeLog::registerHandlers}})
        ASSERT_EQ(CObject::registerCreator(entry, *tables), 0u) << entry.tag;
}

// An editor over the loopback with bridges made below its holder, next to
// the client, each with a log of its "param-change" events.
struct CBridgeEditor : CLoopbackEditor {
    explicit CBridgeEditor(CLoopbackTransport* transport) : CLoopbackEditor(transport)
    {
        registerParamUITestClasses();
        EXPECT_EQ(errorMessage(init()), "");
        holder = root->getNamedChild(CString("editor"));
    }

    // The bridge "<name>-bridge" of "plugin.modMain.<path>" (of no parameter
    // for an empty path).
    CParamBridgeAudio* addBridge(const char* name, const char* path)
    {
        const std::string bridgeName = std::string(name) + "-bridge";
        const std::string param = *path ? std::string("plugin.modMain.") + path : std::string();
        auto* bridge = makeChild<CParamBridgeAudio>(holder, "ui:param-bridge", bridgeName.c_str(),
                                                    {{"interface-client", "^interface-client"},
                                                     {"param", param.c_str()}});
        const std::string logName = std::string(name) + "-log";
        logs[name] = makeChild<CParamChangeLog>(holder, ParamChangeLogTag, logName.c_str());
        logs[name]->listen(bridge);
        return bridge;
    }
    Lines events(const char* name) { return logs[name]->take(); }

    CObject* holder = nullptr;
    std::map<std::string, CParamChangeLog*> logs;
};

} // namespace tul::test
