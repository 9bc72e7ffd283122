// One edit of the preset manager's shared banks, end to end: 50 banks of
// 128 presets, a bank renamed in the panel, which stores the whole list as
// its application-data item (record, compressed chunk, file replaced), is
// notified through its event bridge, reloads the list from the store's
// copy and refreshes its two lists.
//
// The reference does the same bytes' necessary work with zlib and the file
// system directly: compress2 at the default level, one file written, and
// uncompress. Goal: at most 1.5 x.
//
// Each preset has nine items of 64 bytes, the size of the product's stored
// parameter blocks (a definition path and a small storage), so the list is
// about 4.6 MB before compression.

#include "BenchEditorTree.h"
#include "RatioReporter.h"

#include "Audio/AudioStatics.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplication.h"
#include "Core/CApplicationData.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CNotifyServer.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInitialiser.h"
#include "Platform/Events/CEventQueue.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"
#include "UI/UIStatics.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tul {
// Generated from bench/CMakeLists.txt: the product's graphics.
extern const CResourceReader::CResourceEntry BanksBenchResources[];
} // namespace tul

using namespace tul;
using bench::check;
using bench::child;

namespace {

constexpr int BankCount = 50;
constexpr int PresetCount = 128;
constexpr int ItemCount = 9;
constexpr int ItemBytes = 64;
constexpr char StoreName[] = "bench-shared-banks";

// The shared-bank item's content.
CBuffer<unsigned char, 32, int> bankList()
{
    CMemoryWriteBuffer writer;
    check(writer.writeInt32(BankCount), "count");
    for (int b = 0; b < BankCount; ++b) {
        CAudioPresetBank bank;
        bank.name = CString(("Bank " + std::to_string(b)).c_str());
        for (int p = 0; p < PresetCount; ++p) {
            CAudioPreset& preset = bank.presets.add();
            preset.name = CString(("747r:Preset " + std::to_string(p)).c_str());
            for (int i = 0; i < ItemCount; ++i) {
                unsigned char block[ItemBytes];
                for (int k = 0; k < ItemBytes; ++k)
                    block[k] = static_cast<unsigned char>((b * 7 + p * 3 + i + k) & 0x3F);
                preset.items.insertNode(CString(("modQuellan.param" + std::to_string(i)).c_str()))
                    ->value.assign(block, ItemBytes);
            }
        }
        check(bank.exportData(writer), "bank");
    }
    CBuffer<unsigned char, 32, int> bytes;
    writer.assignToBuffer(bytes, false);
    return bytes;
}

// The fonts and palette the lists draw with, then an editor tree with its
// event bridge and the panel: a bank list and a preset list, each a text
// view on a manual value list, and no registry.
struct CBenchPanel {
    CBenchPanel()
    {
        bench::addProductFontAndPalette();
        check(LocalData->setData(CString(StoreName), bankList(), nullptr, CAudioParamRegistry::StoreChunkId),
              "item");
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        CObject* ui = child(root, "ui:ui-event-bridge", "ui", {});
        child(ui, "ui:window-shared-data", "window-shared-data", {});
        child(ui, "core:global-settings", "global-settings", {});
        // The client is only found, never asked: the panel names no registry.
        CObject* client = nullptr;
        check(ui->addChild(client, CString("audio:interface-client"), CString("interface-client"), false), "client");
        CObject* panelObject = nullptr;
        check(ui->addChild(panelObject, CString("ui:preset-manager"), CString("panel"), false), "panel");
        for (const auto& [key, value] :
             {std::pair{"is-root-view", "true"}, {"palette", "Default"}, {"width", "560"}, {"height", "300"},
              {"interface-client", "ui.interface-client"}, {"bank-list-path", "banks"},
              {"preset-list-path", "presets"}, {"defbankname", "Bank"}, {"store-name", StoreName}})
            check(panelObject->setAttribute(CString(key), CString(value), false), key);
        check(panelObject->init(), "panel");
        check(panelObject->initAttrs(), "panel");
        for (const char* list : {"banks", "presets"}) {
            child(panelObject, "ui:value-list-manual", (std::string(list) + "-values").c_str(),
                  {{"add-empty-value", "false"}});
            child(panelObject, "ui:textview", list,
                  {{"placement", "overlay"},
                   {"width", "260"},
                   {"height", "216"},
                   {"font-name", "shared::font.base"},
                   {"text-color", "/ListText"},
                   {"is-read-only", "true"},
                   {"is-paragraph-selectable", "true"},
                   {"text-source", "^" + std::string(list) + "-values"}});
        }
        check(panelObject->initChilds(), "panel");
        panel = dynamic_cast<CPresetManager*>(panelObject);
        if (!panel || panel->getSharedBankCount() != BankCount)
            std::abort();
        panel->getBankList()->getEditor()->selectParagraph(CPresetManager::FirstSharedPosition);
    }
    ~CBenchPanel() { root->release(); }

    CObject* root = nullptr;
    CPresetManager* panel = nullptr;
};

CBenchPanel* benchPanel = nullptr;

void editPanel(benchmark::State& state)
{
    for (auto _ : state) {
        check(benchPanel->panel->runEvent(CString("bank-rename")), "edit");
        // The notification comes back through the event bridge.
        CEventQueue::getMainQueue().pump();
        benchmark::DoNotOptimize(benchPanel->panel->getSharedBankCount());
    }
}

void editZlib(benchmark::State& state)
{
    const CBuffer<unsigned char, 32, int> content = bankList();
    const std::string path = (std::filesystem::temp_directory_path() / "bench-banks-zlib").string();
    std::vector<unsigned char> compressed(compressBound(uLong(content.getSize())));
    std::vector<unsigned char> back(size_t(content.getSize()));
    for (auto _ : state) {
        uLongf size = uLongf(compressed.size());
        if (compress2(compressed.data(), &size, content.getData(), uLong(content.getSize()), Z_DEFAULT_COMPRESSION) !=
            Z_OK)
            std::abort();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(compressed.data(), 1, size, file) != size || std::fclose(file) != 0)
            std::abort();
        uLongf backSize = uLongf(back.size());
        if (uncompress(back.data(), &backSize, compressed.data(), size) != Z_OK)
            std::abort();
        benchmark::DoNotOptimize(back.data());
    }
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    // The store's folder: a temporary one, not the user's.
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "bench-banks-config";
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    CApplication::Resources = BanksBenchResources;
    registerAudioStatics();
    registerUIStatics();
    CStaticInitialiser::prepareAll();
    benchPanel = new CBenchPanel;
    std::printf("goal: Edit/Panel at most 1.5 x Edit/Zlib\n");
    benchmark::RegisterBenchmark("Edit/Panel", editPanel)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Edit/Zlib", editZlib)->Unit(benchmark::kMillisecond);
    const int result =
        runWithRatios(argc, argv, std::vector<std::string>{"Panel"}, std::vector<std::string>{"Zlib"});
    delete benchPanel;
    CStaticInitialiser::releaseAll();
    std::filesystem::remove_all(home);
    return result;
}
