// The rich-text reader takes result files that anyone may have edited:
// any bytes read without a crash, a hang or a sanitizer report, and an
// incomplete read always says what was wrong.
#include "fuzz/FuzzSupport.h"
#include "search/RtfReader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

using namespace kadrix;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QTextDocument document;
    const RtfReadResult r =
        readRtf(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), document);
    fuzz::check(r.complete == r.problem.isEmpty(), "complete and problem disagree", r.problem);
    // Every character of the text comes from at least one input byte.
    fuzz::check(document.characterCount() <= qsizetype(size) + 1, "text longer than its source");
    return 0;
}
