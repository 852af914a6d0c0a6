#include "ShownText.h"

namespace {

// Bytes of a UTF-8 sequence that begins with `lead`; 0 for a byte that begins none.
std::size_t SequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

QString ShownText(std::string_view bytes, bool cut) {
    if (cut) {
        // The last lead byte within a letter's length of the end, and whether its letter is whole.
        std::size_t start = bytes.size();
        while (start > 0 && bytes.size() - start < 3 &&
               IsContinuation(static_cast<unsigned char>(bytes[start - 1])))
            --start;
        if (start > 0) {
            const auto length = SequenceLength(static_cast<unsigned char>(bytes[start - 1]));
            if (length > bytes.size() - (start - 1))
                bytes = bytes.substr(0, start - 1);
        }
    }
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
