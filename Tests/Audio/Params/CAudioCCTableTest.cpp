// The MIDI controller table: what a stored "ccmap" item may hold without
// stopping an instance's start.

#include "../ParamInstanceSupport.h"

#include "Audio/Params/CAudioCCTable.h"
#include "Core/CApplicationData.h"
#include "Core/CompressedChunk.h"

namespace tul::test {
namespace {

// Puts the bytes under the table's item name in LocalData, which outlives a single instance, so
// each call decides what the next instance finds. A failed ASSERT_EQ here returns from this helper
// only; the calling test carries on.
void storeCCMap(const std::vector<uint8_t>& content)
{
    CBuffer<unsigned char, 32, int> data;
    data.assign(content.data(), int(content.size()));
    ASSERT_EQ(errorMessage(LocalData->setData(CString(CAudioCCTable::CCItemName), data, nullptr, makeChunkId("adat"))),
              "");
}

// One record as the table reads it: the 32-bit controller number, then the path in the form
// writeString gives it, so the layout follows the stream's own string format.
std::vector<uint8_t> assignment(int controller, const char* path)
{
    auto bytes = CBytes().i32(controller).bytes;
    const auto text = storedBytes([&](COutputStream& s) { return s.writeString(CString(path)); });
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

TEST(CAudioCCTable, NoStoredItemOrAnyDamageInItStopsTheStart)
{
    struct CCase {
        const char* what;
        std::vector<uint8_t> content; // empty: no item stored
        int assigned;
    };
    // The count is written as given and never checked against the parts, which lets a case claim
    // 1000000 records and supply one.
    auto withCount = [](int count, std::vector<std::vector<uint8_t>> parts) {
        auto bytes = CBytes().i32(count).bytes;
        for (const auto& part : parts)
            bytes.insert(bytes.end(), part.begin(), part.end());
        return bytes;
    };
    auto truncated = withCount(2, {assignment(1, "plugin.a"), assignment(2, "plugin.b")});
    truncated.erase(truncated.end() - 3, truncated.end()); // into the second path
    // Skipped records must still be read to their end: in the case with 128 and -1, the valid
    // controller 0 comes last and is found only past both paths.
    const CCase cases[] = {
        {"no item", {}, 0},
        {"count 0", withCount(0, {}), 0},
        {"negative count", withCount(-5, {}), 0},
        {"two assignments", withCount(2, {assignment(1, "plugin.a"), assignment(64, "plugin.b")}), 2},
        {"truncated: the first stays", truncated, 1},
        {"controller 128 and -1 skipped", withCount(3, {assignment(128, "x"), assignment(-1, "y"), assignment(0, "z")}),
         1},
        {"count beyond the bytes", withCount(1000000, {assignment(3, "plugin.a")}), 1},
    };
    for (const auto& c : cases) {
        if (c.content.empty())
            storeCCMap(CBytes().bytes); // an empty item reads as missing
        else
            storeCCMap(c.content);
        // Built after the store, because the table takes the item in while the instance starts.
        CInstance instance;
        auto* table = dynamic_cast<CAudioCCTable*>(instance.plugin->getNamedChild(CString("cctable")));
        ASSERT_NE(table, nullptr) << c.what;
        EXPECT_EQ(table->getAssignedCount(), c.assigned) << c.what;
        // Stored paths count as assigned without being bound: two assignments give a count of 2,
        // yet every entry stays null.
        for (int controller = 0; controller < CAudioCCTable::ControllerCount; ++controller)
            EXPECT_EQ(table->getEntry(controller), nullptr) << c.what;
        // No parameter was created for a stored path.
        EXPECT_FALSE(instance.collector->getParam(CString("plugin.a"))->getInfo().valid);
    }
}

} // namespace
} // namespace tul::test
