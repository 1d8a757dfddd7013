#include "engine/base/message_text.h"

namespace kest {

namespace {

std::string hexEscape(unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
}

// Length of the well-formed UTF-8 character at the start of text (overlong forms,
// surrogates and values beyond U+10FFFF are not), 0 when there is none.
std::size_t utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// How the character at the start of text is shown, and how many bytes of it that covers.
std::string shownPiece(std::string_view text, std::size_t &consumed) {
    const auto c = static_cast<unsigned char>(text.front());
    consumed = 1;
    switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
    }
    if (c < 0x20 || c == 0x7F)
        return hexEscape(c);
    if (c < 0x80)
        return std::string(1, static_cast<char>(c));
    const std::size_t length = utf8Length(text);
    if (length == 0)
        return hexEscape(c);
    // U+0080..U+009F are control characters too (0x9B starts a terminal command).
    if (c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
        consumed = 2;
        return hexEscape(c) + hexEscape(static_cast<unsigned char>(text[1]));
    }
    consumed = length;
    return std::string(text.substr(0, length));
}

}  // namespace

std::string quoteForMessage(std::string_view value, std::size_t maxBytes) {
    std::string shown;
    while (!value.empty()) {
        std::size_t consumed = 0;
        const std::string piece = shownPiece(value, consumed);
        if (piece.size() > maxBytes - shown.size())
            return shown + "...";
        shown += piece;
        value.remove_prefix(consumed);
    }
    return shown;
}

}  // namespace kest
