#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tul {

// An in-process pasteboard: a list of items, each a list of flavours (a type
// identifier and its bytes) in the order they were put. Pasteboards are
// named; every creation with the same name gives the same pasteboard, which
// lives until the process ends. All operations may be called from any thread.
class CPasteboard {
public:
    using ItemID = uintptr_t;

    // The name of the system clipboard.
    static constexpr std::string_view ClipboardName = "com.apple.pasteboard.clipboard";
    // Type identifiers of the text flavours.
    static constexpr std::string_view PlainText = "public.plain-text";
    static constexpr std::string_view UTF8PlainText = "public.utf8-plain-text";
    static constexpr std::string_view UTF16PlainText = "public.utf16-plain-text";

    struct CFlavor {
        std::string type;
        std::vector<uint8_t> data;
    };
    struct CItem {
        ItemID identifier;
        std::vector<CFlavor> flavors;
    };

    // 0 with the pasteboard of that name, or EINVAL for an empty name.
    [[nodiscard]] static int create(std::string_view name, CPasteboard*& pasteboard);

    // Removes every item.
    [[nodiscard]] int clear();
    // Adds a flavour to the item with that identifier, appending the item
    // when it is not there yet. EEXIST when the item has that type already.
    [[nodiscard]] int putItemFlavor(ItemID item, std::string_view type, std::span<const uint8_t> data);
    // A copy of the items, first to last.
    std::vector<CItem> readItems() const;

    // Whether data of type can be read as parent: the same type, or one of
    // the text types below "public.plain-text".
    static bool conformsTo(std::string_view type, std::string_view parent);

private:
    CPasteboard() = default;

    mutable std::mutex sync;
    std::vector<CItem> items;
};

} // namespace tul
