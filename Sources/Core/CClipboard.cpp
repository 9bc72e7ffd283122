#include "Core/CClipboard.h"

#include "Core/CBuffer.h"
#include "Core/CSystem.h"
#include "Platform/Clipboard/CPasteboard.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tul {

constinit CPasteboard* CClipboard::theClipboard = nullptr;

namespace {

constexpr CPasteboard::ItemID TextItem = 1;

enum class EFlavorKind { None, UTF16, UTF8, PlainBytes };

bool haveClipboard()
{
    if (!CClipboard::theClipboard)
        // A failure leaves the pasteboard null, which the caller is told.
        static_cast<void>(CPasteboard::create(CPasteboard::ClipboardName, CClipboard::theClipboard));
    return CClipboard::theClipboard != nullptr;
}

EFlavorKind kindOf(const std::string& type)
{
    if (CPasteboard::conformsTo(type, CPasteboard::UTF16PlainText))
        return EFlavorKind::UTF16;
    if (CPasteboard::conformsTo(type, CPasteboard::UTF8PlainText))
        return EFlavorKind::UTF8;
    if (CPasteboard::conformsTo(type, CPasteboard::PlainText))
        return EFlavorKind::PlainBytes;
    return EFlavorKind::None;
}

// One character per 16-bit unit in the machine's byte order; a final odd
// byte is ignored and surrogate pairs stay two characters. Narrow unless a
// unit is 256 or more.
void decodeUTF16(const std::vector<uint8_t>& data, CString& text)
{
    const int count = int(data.size() / 2);
    if (count == 0)
        return;
    std::vector<uint16_t> units(static_cast<size_t>(count));
    std::memcpy(units.data(), data.data(), size_t(count) * 2);
    bool narrow = true;
    for (uint16_t unit : units)
        narrow = narrow && unit < 256;
    if (narrow) {
        std::vector<char> chars(units.begin(), units.end());
        text.assign(chars.data(), count);
    } else {
        std::vector<wchar_t> chars(units.begin(), units.end());
        text.assign(chars.data(), count);
    }
}

void decode(EFlavorKind kind, const std::vector<uint8_t>& data, CString& text)
{
    switch (kind) {
    case EFlavorKind::UTF16:
        decodeUTF16(data, text);
        break;
    case EFlavorKind::UTF8:
        CSystem::convertUTF8ToString(data.data(), int(data.size()), text);
        break;
    case EFlavorKind::PlainBytes:
        text.assign(reinterpret_cast<const char*>(data.data()), int(data.size()));
        break;
    case EFlavorKind::None:
        break;
    }
}

} // namespace

void CClipboard::init() { haveClipboard(); }

void CClipboard::setText(const CString& text)
{
    if (!haveClipboard())
        return;
    if (theClipboard->clear() != 0)
        return;

    CBuffer<uint16_t, 32, int> utf16;
    CSystem::convertStringToUTF16(text, utf16);
    const std::span<const uint8_t> utf16Bytes(reinterpret_cast<const uint8_t*>(utf16.getData()),
                                              size_t(utf16.getSize()) * 2);
    if (theClipboard->putItemFlavor(TextItem, CPasteboard::UTF16PlainText, utf16Bytes) != 0)
        return;

    // The UTF-8 bytes go without the converter's terminating zero: a paste
    // must not gain a character of code 0.
    CBuffer<unsigned char, 32, int> utf8;
    CSystem::convertStringToUTF8(text, utf8);
    const std::string_view utf8Text = CSystem::getUTF8View(utf8);
    // The UTF-16 flavour is already on the clipboard and carries the text;
    // without this second one, readers that want UTF-8 convert from it.
    static_cast<void>(theClipboard->putItemFlavor(
        TextItem, CPasteboard::UTF8PlainText,
        std::span(reinterpret_cast<const uint8_t*>(utf8Text.data()), utf8Text.size())));
}

void CClipboard::getText(CString& text)
{
    text = CString::EmptyString;
    if (!haveClipboard())
        return;
    for (const CPasteboard::CItem& item : theClipboard->readItems()) {
        for (const CPasteboard::CFlavor& flavor : item.flavors) {
            const EFlavorKind kind = kindOf(flavor.type);
            if (kind == EFlavorKind::None)
                continue;
            decode(kind, flavor.data, text);
            return;
        }
    }
}

} // namespace tul
