/*
 * Keeps a process-wide registry that maps each name to one pasteboard, and guards every
 * pasteboard's item list with its own mutex. Writers add flavours item by item, and readers get a
 * copy of the whole list, so no caller holds a reference into it.
 */
#include "Platform/Clipboard/CPasteboard.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

namespace tul {

int CPasteboard::create(std::string_view name, CPasteboard*& pasteboard)
{
    if (name.empty())
        return EINVAL;
    // Never destroyed: callers keep their references until the process ends.
    static std::mutex registrySync;
    // The transparent comparator lets find take the string_view directly; a std::string is built
    // only when a name is new.
    static auto* registry = new std::map<std::string, std::unique_ptr<CPasteboard>, std::less<>>;
    std::lock_guard guard(registrySync);
    auto found = registry->find(name);
    // The constructor is private, so std::make_unique could not call it.
    if (found == registry->end())
        found = registry->emplace(std::string(name), std::unique_ptr<CPasteboard>(new CPasteboard)).first;
    pasteboard = found->second.get();
    return 0;
}

int CPasteboard::clear()
{
    std::lock_guard guard(sync);
    items.clear();
    return 0;
}

int CPasteboard::putItemFlavor(ItemID item, std::string_view type, std::span<const uint8_t> data)
{
    std::lock_guard guard(sync);
    auto target = std::find_if(items.begin(), items.end(), [item](const CItem& each) { return each.identifier == item; });
    // An item appended here has no flavours yet, so the duplicate check below can refuse only for
    // an item that was there before.
    if (target == items.end())
        target = items.insert(items.end(), CItem{item, {}});
    for (const CFlavor& flavor : target->flavors)
        if (flavor.type == type)
            return EEXIST;
    target->flavors.push_back(CFlavor{std::string(type), std::vector<uint8_t>(data.begin(), data.end())});
    return 0;
}

std::vector<CPasteboard::CItem> CPasteboard::readItems() const
{
    std::lock_guard guard(sync);
    return items;
}

bool CPasteboard::conformsTo(std::string_view type, std::string_view parent)
{
    if (type == parent)
        return true;
    // This works in one direction only: UTF-8 text conforms to plain text, but plain text does not
    // conform to UTF-8 text.
    return parent == PlainText && (type == UTF8PlainText || type == UTF16PlainText);
}

} // namespace tul
