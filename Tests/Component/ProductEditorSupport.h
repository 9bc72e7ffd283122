#pragma once

// The product's editor is built once Data/UserInterface.xml has a main
// window; until then the checks of it skip, saying what is missing.

#include <fstream>
#include <iterator>
#include <string>

namespace tul::test {

// Empty when the product's editor description has a main window, else what
// is missing.
inline std::string missingProductEditor()
{
    std::ifstream file(QUELLAN_USER_INTERFACE_SOURCE);
    if (!file)
        return "Data/UserInterface.xml does not exist yet";
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (text.find("is-main-window=\"true\"") == std::string::npos)
        return "Data/UserInterface.xml has no main window yet (a ui:window-renderer with is-main-window=\"true\")";
    return "";
}

} // namespace tul::test
