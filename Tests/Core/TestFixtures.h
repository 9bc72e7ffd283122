#pragma once

#include <cstdlib>
#include <string>

// The folder Tests of the source tree, where the fixture files lie:
// QUELLAN_TEST_FIXTURES when set (CTest sets it), else the folder the binary
// was built from, so that a binary run by hand finds its fixtures whatever
// the current folder (the start-up moves it to a temporary one).
inline std::string testFixturesRoot()
{
    const char* root = std::getenv("QUELLAN_TEST_FIXTURES");
    return root ? root : QUELLAN_TEST_SOURCE_DIR;
}
