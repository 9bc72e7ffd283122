/*
 * Joins lists and counts into phrases, and gathers distinct names in the order first added.
 */
#include "Wording.h"

#include <algorithm>

namespace tul::host {

std::string listText(const std::vector<std::string>& items, const char* lastJoin)
{
    std::string text;
    // The first-item test precedes the last-item one, so a lone item gets no `lastJoin` before it.
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? lastJoin : ", ") + items[i];
    return text;
}

std::string countText(uint64_t count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

void addOnce(std::vector<std::string>& names, const std::string& name)
{
    if (names.size() < MostNames && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

} // namespace tul::host
