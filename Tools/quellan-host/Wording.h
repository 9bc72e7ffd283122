// How the host's lines say lists and counts, for every command and for the
// reading of audio files alike.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tul::host {

// Items as a line lists them: "a", "a or b", "a, b or c" (with `lastJoin`
// " or " or " and ").
std::string listText(const std::vector<std::string>& items, const char* lastJoin);
// A count as a line says it: "1 frame", "2 frames" (with `unit` "frame").
std::string countText(uint64_t count, const char* unit);
// Adds a name to those a line lists, unless it is among them or they are
// MostNames already: a line names the kinds of thing that writers put, a
// handful.
void addOnce(std::vector<std::string>& names, const std::string& name);
constexpr size_t MostNames = 100;

} // namespace tul::host
