// A member path comes from an archive's header: whatever its bytes, the
// names made of it never climb, never separate, are valid UTF-8 without
// control characters, and normalising them again changes nothing.
#include "catalog/ArchiveListing.h"
#include "fuzz/FuzzSupport.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kadrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> names = normaliseMemberPath(raw);
    std::string joined;
    for (const std::string& n : names) {
        fuzz::check(!n.empty() && n != "." && n != "..", "a name that climbs or is empty");
        fuzz::check(n.find('/') == std::string::npos && n.find('\\') == std::string::npos,
                    "a separator in a name");
        for (const char c : n) {
            const auto b = static_cast<unsigned char>(c);
            fuzz::check(b >= 0x20 && b != 0x7F, "a control byte in a name");
        }
        // A strict decoder: QString::fromUtf8 would drop a leading byte-order
        // mark, which is a valid character of a name.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                      QStringDecoder::Flag::Stateless);
        const QString text = utf8(QByteArrayView(n.data(), qsizetype(n.size())));
        fuzz::check(!utf8.hasError() && text.toUtf8() == QByteArray(n.data(), qsizetype(n.size())),
                    "a name that is not UTF-8");
        if (!joined.empty())
            joined += '/';
        joined += n;
    }
    fuzz::check(normaliseMemberPath(joined) == names, "normalising twice changed the names");
    return 0;
}
