// libFuzzer target of the editor script reader: every input is read as a
// whole script. A wrong line is a ScriptError; crashes, leaks, hangs and
// other exceptions are what it reports. An empty corpus will do; the host's
// example script is a good seed.

#include "EditorScript.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    try {
        static_cast<void>(tul::host::EditorScript::parse(std::string(reinterpret_cast<const char*>(data), size),
                                                         "fuzz.qs"));
    } catch (const tul::host::ScriptError&) {
    }
    return 0;
}
