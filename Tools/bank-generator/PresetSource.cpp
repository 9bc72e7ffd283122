/*
 * Turns an XML source of preset banks into one compressed chunk file. The command's callback
 * parses the XML, readBanks fills an array of banks through readBank, readPreset and makeItem, and
 * the root's form then selects the single-bank or the list writer. Both writers serialise into a
 * memory buffer and share writeChunkFile, so the output path is not touched until the whole source
 * has been read and checked. Errors in the source go through the source context's fail, and errors
 * in writing go through failWith with the output path.
 */
#include "PresetSource.h"

#include "Audio/Params/CAudioParamChangeData.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryWriteBuffer.h"
#include "DescriptionCompiler.h"
#include "DescriptionError.h"
#include "SourceContext.h"
#include "XmlReader.h"

#include <charconv>
#include <filesystem>
#include <vector>

namespace tul::bankgenerator {

using xmlcompiler::DescriptionError;
using xmlcompiler::XmlElement;
using sourcetools::CSourceContext;
using sourcetools::failWith;
using sourcetools::messageLine;
using sourcetools::toCString;

namespace {

const char* const ProgramName = "quellan-bank-generator";

// "list" asks for the stored list of banks; without it the source is one
// bank file.
bool isBankList(const XmlElement& root, const std::string& fileName)
{
    const CSourceContext source{fileName};
    const std::string* form = source.findAttribute(root, "form");
    // A missing attribute counts as "bank", so a list has to be asked for explicitly.
    if (!form || *form == "bank")
        return false;
    if (*form != "list")
        source.fail(root, "form \"" + *form + "\" is neither \"bank\" nor \"list\"");
    return true;
}

// Returns the numbers of a group's values attribute in source order. Text that is empty or all
// blanks gives an empty vector, not an error.
std::vector<double> parseValues(const CSourceContext& source, const XmlElement& group)
{
    const std::string& text = source.requireAttribute(group, "values");
    std::vector<double> values;
    const char* p = text.data();
    const char* end = p + text.size();
    while (true) {
        // std::from_chars does not skip leading blanks, so they are consumed here. For "6 1" the
        // first pass reads 6 and stops at the blank, the second skips it and reads 1, and the
        // third finds the end and returns.
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
        if (p == end)
            return values;
        double value = 0;
        const auto [next, error] = std::from_chars(p, end, value);
        // A number must end at a blank or at the end of the text: "6,1" parses 6 but stops at the
        // comma and is refused. Testing next < end first keeps the check from reading past the
        // text.
        if (error != std::errc() || (next < end && *next != ' ' && *next != '\t' && *next != '\n' && *next != '\r'))
            source.fail(group, "\"" + text + "\" is not a list of numbers");
        values.push_back(value);
        p = next;
    }
}

// The preset item block: the definition path, then the float storage of the
// item's groups, made as a live parameter's storage would hold them.
CAudioPresetItem makeItem(const CSourceContext& source, const XmlElement& item)
{
    int elementSize = 1;
    if (const std::string* text = source.findAttribute(item, "element-size")) {
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), elementSize);
        // The whole attribute has to be consumed, so "2x" is refused. The lower bound of 1 also
        // keeps the modulo and the division below from dividing by zero.
        if (error != std::errc() || end != text->data() + text->size() || elementSize < 1)
            source.fail(item, "element-size \"" + *text + "\" is not a positive number");
    }
    CAudioParamStorage storage;
    storage.setInfo({elementSize, AudioParamDataType::Float, 0});
    const std::vector<XmlElement>& groups = source.children(item, "group");
    // A group's index is its position among the item's group elements, so reordering them in the
    // source changes the stored data.
    for (int g = 0; g < int(groups.size()); ++g) {
        const std::vector<double> values = parseValues(source, groups[g]);
        if (values.size() % elementSize != 0)
            source.fail(groups[g], "the values do not make whole elements of " + std::to_string(elementSize));
        CAudioParamChangeData change;
        change.group = g;
        // The count is in elements, not doubles: six values with an element size of 2 give a count
        // of 3. The check above ensures that the division leaves no remainder.
        change.count = int(values.size()) / elementSize;
        change.isReplacing = true;
        change.elementSize = elementSize;
        change.dataType = AudioParamDataType::Float;
        // The change points into the local vector, which lives until the end of this pass, after
        // setElements has run.
        change.values = values.empty() ? nullptr : values.data();
        storage.setElements(change);
    }
    // Compares the groups the storage ended up with against those in the source, so a group it did
    // not take stops the item instead of being lost from the output.
    if (storage.getGroupCount() != int(groups.size()))
        source.fail(item, "a group is longer than a storage holds");

    CMemoryWriteBuffer body;
    // The definition path has to come before the storage stream, as that is the block's layout.
    // The first error skips the second write and is reported against the item.
    unsigned long error = body.writeString(toCString(source.requireAttribute(item, "param")));
    if (!error)
        error = storage.store(body, -1);
    if (error) {
        const std::string message = messageLine(error, 0);
        isError(error);
        source.fail(item, message);
    }
    CAudioPresetItem block;
    body.assignToBuffer(block, false);
    return block;
}

void readPreset(const CSourceContext& source, const XmlElement& element, CAudioPreset& preset)
{
    preset.name = toCString(source.requireAttribute(element, "name"));
    for (const XmlElement& item : source.children(element, "item")) {
        const CString itemName = toCString(source.requireAttribute(item, "name"));
        // Item names are the keys of the preset's map, so a repeat is refused before insertion and
        // reported at the second item's element.
        if (preset.items.findNode(itemName))
            source.fail(item, "the preset holds a second item \"" + source.requireAttribute(item, "name") + "\"");
        preset.items.insertNode(itemName)->value = makeItem(source, item);
    }
}

void readBank(const CSourceContext& source, const XmlElement& element, CAudioPresetBank& bank)
{
    bank.name = toCString(source.requireAttribute(element, "name"));
    for (const XmlElement& preset : source.children(element, "preset"))
        readPreset(source, preset, bank.presets.add());
}

// The content as one compressed chunk with the identifier chunkId.
void writeChunkFile(CMemoryWriteBuffer& content, int chunkId, const std::string& path)
{
    CBuffer<unsigned char> contentBytes;
    content.assignToBuffer(contentBytes, true);
    CMemoryWriteBuffer chunk;
    if (const unsigned long error = chunk.writeCompressedData(contentBytes, chunkId))
        failWith(error, path);
    if (const unsigned long error = CFileWriter::replaceFile(toCString(path), chunk))
        failWith(error, path);
}

void writeBankFile(const CAudioPresetBank& bank, const std::string& path)
{
    CMemoryWriteBuffer record;
    if (const unsigned long error = bank.exportData(record))
        failWith(error, path);
    writeChunkFile(record, CAudioPresetBank::ChunkId, path);
}

// The stored list of banks: their count, then each bank record.
void writeBankListFile(const CStructArray<CAudioPresetBank>& banks, const std::string& path)
{
    CMemoryWriteBuffer records;
    unsigned long error = records.writeInt32(banks.getCount());
    // Stops at the first bank that fails to export. The count written ahead of the records matches
    // them, since a partial buffer never reaches writeChunkFile.
    for (int i = 0; !error && i < banks.getCount(); ++i)
        error = banks[i].exportData(records);
    if (error)
        failWith(error, path);
    writeChunkFile(records, CAudioParamRegistry::StoreChunkId, path);
}

} // namespace

void readBanks(const XmlElement& root, const std::string& fileName, CStructArray<CAudioPresetBank>& banks)
{
    const CSourceContext source{fileName};
    if (root.tag != "banks")
        source.fail(root, "the source's top element is <banks>, not <" + root.tag + ">");
    for (const XmlElement& bank : source.children(root, "bank"))
        readBank(source, bank, banks.add());
}

int runBankGenerator(int argc, const char* const* argv, std::ostream& errors)
{
    return xmlcompiler::runSourceTool(
        ProgramName, argc, argv, errors, [](const std::string& input, const std::filesystem::path& output) {
            const XmlElement root = xmlcompiler::readXml(xmlcompiler::readInput(input), input);
            CStructArray<CAudioPresetBank> banks;
            // Runs before the form is looked at, so a wrong top element is reported ahead of a
            // wrong form.
            readBanks(root, input, banks);
            const std::string path = std::filesystem::absolute(output).string();
            if (isBankList(root, input)) {
                writeBankListFile(banks, path);
                return;
            }
            // Guards banks[0] below against an empty source and keeps further banks from being
            // dropped silently. The list form returns earlier, so it accepts any number of banks,
            // including zero.
            if (banks.getCount() != 1)
                throw DescriptionError(input + ": a bank file holds one bank, the source " +
                                       std::to_string(banks.getCount()));
            writeBankFile(banks[0], path);
        });
}

} // namespace tul::bankgenerator
