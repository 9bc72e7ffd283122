// libFuzzer target of the description loader: each input is filed as an
// embedded resource, loaded into a fresh tree with initialisation, every
// run-time template it defines is instantiated once, and the tree is
// released. Errors are expected; crashes, leaks and reads outside the input
// are what the sanitizers report.

#include "Core/CErrorCodeInfo.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CoreClasses.h"
#include "FuzzProcess.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace tul;

void collectTemplates(CObject* object, std::vector<std::pair<CObject*, CString>>& found)
{
    for (int i = 0; i < object->getChildCount(); ++i) {
        CObject* child = object->getChild(i);
        if (child->getTemplateData())
            found.emplace_back(object, child->getStringAttribute(CString("name")));
        collectTemplates(child, found);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::CFuzzProcess process({&registerCoreClasses});
    if (size > (1u << 20))
        return 0;

    // A resource block: the content's length, then the content. Template
    // bodies point into it, so it outlives the tree.
    std::vector<unsigned char> block(4 + size);
    for (int i = 0; i < 4; ++i)
        block[size_t(i)] = uint8_t(size >> (8 * i));
    if (size > 0)
        std::memcpy(block.data() + 4, data, size);
    const CString name("Fuzz.bin");
    CResourceReader::registerResource(name, block.data());

    CObject* root = new CObject;
    root->initRoot();
    root->setNotifyServer(new CNotifyServer);
    isError(root->loadXMLData(name, true));

    std::vector<std::pair<CObject*, CString>> templates;
    collectTemplates(root, templates);
    for (auto& [holder, templateName] : templates) {
        CObject* instance = nullptr;
        isError(holder->createChild(instance, templateName, CString("instance"), true, nullptr, nullptr));
    }

    root->release();
    CResourceReader::MemoryResList.deleteKey(name);
    return 0;
}
