/*
 * Turns raw help-file bytes into Qt text, trying strict UTF-8 before a single-byte code page and
 * letting a page's own declaration go first.
 */
#include "HelpText.h"

#include <QStringDecoder>

namespace {

bool IsValidUtf8(const std::string &Bytes) {
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The text is discarded; decoding runs only because hasError() reports afterwards. Stateless
    // makes a sequence cut off at the end count as an error.
    const QString Text = Decoder.decode(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
    return !Decoder.hasError();
}

}  // namespace

QString DecodeHelpText(const std::string &Bytes) {
    const QByteArrayView View(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    if (IsValidUtf8(Bytes)) return QString::fromUtf8(View);
    QStringDecoder Cyrillic("windows-1251");
    if (Cyrillic.isValid()) return Cyrillic.decode(View);
    return QString::fromLatin1(View);
}

QString DecodeHelpPage(const std::string &Bytes) {
    const QByteArrayView View(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
    // decoderForHtml falls back to UTF-8 when it finds no declaration, so without this test
    // undeclared Cyrillic pages would be misread.
    const bool Declared = View.contains("charset") || View.startsWith("\xEF\xBB\xBF");
    if (Declared) {
        QStringDecoder Decoder = QStringDecoder::decoderForHtml(View);
        if (Decoder.isValid()) return Decoder.decode(View);
    }
    return DecodeHelpText(Bytes);
}
