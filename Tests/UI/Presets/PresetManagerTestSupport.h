#pragma once

// The preset manager's tests: the product's editor on instances of the
// component, with the shared banks in temporary preferences folders.

#include "../ParamUI/ProductEditorTestSupport.h"

#include "../../Core/ApplicationDataTestSupport.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CMemoryWriteBuffer.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"

#include "../../Core/CObjectTestSupport.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Core/CMemoryReader.h"
#include "UI/Text/CTextEditor.h"

#include <fstream>
#include <optional>

namespace tul::test {

inline constexpr char SharedBanksItem[] = "shared-banks";

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The first object of class T at or below object.
template <class T>
T* findFirstOf(CObject* object)
{
    if (auto* match = dynamic_cast<T*>(object))
        return match;
    for (int i = 0; i < object->getChildCount(); ++i)
        if (T* found = findFirstOf<T>(object->getChild(i)))
            return found;
    return nullptr;
}

using Names = std::vector<std::string>;

// The factory bank's display names, which the Session Bank starts with.
inline const Names FactoryNames = {"Default", "16", "32", "64", "128", "256", "512", "1024", "2048", "4096", "8192",
                                   "10 ms", "25 ms"};

// The stores made afresh in temporary preferences folders, and put back.
struct CFreshStores {
    CFreshStores()
    {
        preferences.emplace();
        CApplicationData::releaseStores();
        CApplicationData::createStores();
    }
    ~CFreshStores()
    {
        CApplicationData::releaseStores();
        preferences.reset();
        CApplicationData::createStores();
    }
    std::string userFolder() const { return preferences->userPrefs.path + "/Tulmera/Audio Plug-Ins/Quellan/"; }
    std::optional<CTemporaryPreferences> preferences;
};

inline CAudioPreset preset(const char* name, const char* item = "modQuellan.sdelay", unsigned char byte = 1)
{
    CAudioPreset made;
    made.name = CString(name);
    made.items.insertNode(CString(item))->value.assign(&byte, 1);
    return made;
}

inline CAudioPresetBank bank(const char* name, std::initializer_list<const char*> presets)
{
    CAudioPresetBank made;
    made.name = CString(name);
    for (const char* presetName : presets)
        made.presets.add(preset(presetName));
    return made;
}

// The shared-bank item's content for banks.
inline CBuffer<unsigned char, 32, int> itemBytes(std::initializer_list<CAudioPresetBank> banks)
{
    CMemoryWriteBuffer writer;
    EXPECT_EQ(writer.writeInt32(int(banks.size())), 0u);
    for (const CAudioPresetBank& each : banks)
        EXPECT_EQ(each.exportData(writer), 0u);
    CBuffer<unsigned char, 32, int> bytes;
    writer.assignToBuffer(bytes, false);
    return bytes;
}

// The panel as a window of its own below the editor's "ui", not a pop-up,
// for tests that keep two editors' panels open at once: a pop-up closes
// when another window takes the activation.
inline CPresetManager* openPresetManagerWindow(CProductEditor& shown, CVirtualTicks& ticks)
{
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("is-popup-window"))->value.setString(CString("false"));
    CObject* made = nullptr;
    EXPECT_EQ(errorMessage(shown.ui->createChild(made, CString("ui:win-preset-manager"), CString("preset-manager"),
                                                 true, &attrs, nullptr)),
              "");
    ticks.tick();
    return dynamic_cast<CPresetManager*>(made);
}

// Opens the panel of an editor as its "Presets" button does; the
// registry's lists arrive at the tick that follows.
inline CPresetManager* openPresetManager(CProductEditor& shown, CVirtualTicks& ticks)
{
    auto* button = shown.find<CView>("main.presets");
    EXPECT_NE(button, nullptr);
    if (!button)
        return nullptr;
    CObject::CAttributeMap params;
    params.insertNode(CString("popup-tag"))->value.setString(CString("ui:win-preset-manager"));
    EXPECT_EQ(errorMessage(button->runEvent(CString("popup-toggle"), params)), "");
    ticks.tick();
    return findFirstOf<CPresetManager>(shown.root);
}

inline Names paragraphs(CTextView* list)
{
    Names names;
    CTextEditor* editor = list->getEditor();
    editor->update();
    if (list->getIsShowingNoItems())
        return names;
    for (int i = 0; i < editor->getParagraphCount(); ++i)
        names.push_back(toStdString(editor->getParagraph(i)->text));
    return names;
}

inline Names presetNames(const CAudioPresetBank& shown)
{
    Names names;
    for (int i = 0; i < shown.presets.getCount(); ++i)
        names.push_back(toStdString(shown.presets[i].name));
    return names;
}

// A panel of the product's editor on an instance of the component, opened
// by open(), with helpers that act as the lists and buttons do.
class CPresetManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(editor.loadError, "");
        ticks.tick();
    }

    // Stores banks as the shared-bank item before the panel opens.
    void storeItem(std::initializer_list<CAudioPresetBank> banks)
    {
        ASSERT_EQ(LocalData->setData(CString(SharedBanksItem), itemBytes(banks), nullptr,
                                     CAudioParamRegistry::StoreChunkId),
                  0u);
    }
    // Opens the panel as the "Presets" button does; the registry's lists
    // arrive at the next tick.
    void open()
    {
        panel = openPresetManager(editor, ticks);
        ASSERT_NE(panel, nullptr);
    }
    CTextView* banks() const { return panel->getBankList(); }
    CTextView* presets() const { return panel->getPresetList(); }
    // A click's selection in a list: the list selects and tells.
    void select(CTextView* list, int paragraph)
    {
        list->getEditor()->selectParagraph(paragraph);
        ASSERT_EQ(errorMessage(list->sendEvent(CString("selected-paragraph-changed"), false)), "");
    }
    void selectPreset(int bankPosition, int presetIndex)
    {
        select(banks(), bankPosition);
        select(presets(), presetIndex);
    }
    void run(const char* event, const CAttributePairs& pairs = {})
    {
        CObject::CAttributeMap params;
        for (const auto& [key, value] : pairs)
            params.insertNode(CString(key))->value.setString(CString(value));
        ASSERT_EQ(errorMessage(panel->runEvent(CString(event), params)), "");
    }
    // An in-place edit's end: the paragraph's new text, then the list's
    // event.
    void edit(CTextView* list, int paragraph, const char* text)
    {
        list->getEditor()->changeParagraph(paragraph, CString(text));
        ASSERT_EQ(errorMessage(list->sendEvent(CString("paragraph-text-changed"), false)), "");
    }
    // The item's bank names and preset names as stored.
    std::vector<Names> storedItem()
    {
        CBuffer<unsigned char, 32, int> bytes;
        EXPECT_TRUE(LocalData->getData(CString("shared-banks"), bytes, CAudioParamRegistry::StoreChunkId, true));
        std::vector<Names> stored;
        CMemoryReader reader(bytes.getData(), bytes.getSize());
        int count = 0;
        if (bytes.getSize() == 0 || reader.readInt32(count) != 0)
            return stored;
        for (int i = 0; i < count; ++i) {
            CAudioPresetBank read;
            EXPECT_EQ(read.importData(reader), 0u);
            Names names{toStdString(read.name)};
            const Names presetList = presetNames(read);
            names.insert(names.end(), presetList.begin(), presetList.end());
            stored.push_back(names);
        }
        return stored;
    }
    std::vector<std::string> undoHistory() const
    {
        CStructArray<CString> entries;
        int position = 0;
        host.effect().getParamRegistry()->getUndo()->getUndoHistory(entries, position);
        std::vector<std::string> names;
        for (int i = 0; i < entries.getCount(); ++i)
            names.push_back(toStdString(entries[i]));
        return names;
    }
    bool isDisabled(const char* path) const
    {
        auto* button = dynamic_cast<CView*>(panel->findObjectInternal(CString(".c.") + path));
        EXPECT_NE(button, nullptr) << path;
        return button && button->getIsDisabled();
    }

    CFreshStores stores;
    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor editor{host.unit};
    CPresetManager* panel = nullptr;
};

} // namespace tul::test
