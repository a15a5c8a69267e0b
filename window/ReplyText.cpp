/*
 * Decodes the whole piece first, then walks it by code point and sorts each one by its Unicode
 * category into an escape or itself. Nothing is kept between calls, so a character split over two
 * pieces makes each half fall back to Latin-1.
 */
#include "window/ReplyText.h"

#include <QList>
#include <QStringDecoder>

namespace zentrik {

namespace {

QString Hex(char32_t code, int digits)
{
    // Pads but never cuts: 7 with two digits gives 07.
    return QString::number(code, 16).rightJustified(digits, '0');
}

}  // namespace

QString ReplyText(const std::string& bytes)
{
    // A leading byte-order mark is kept: it is part of what arrived.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) {
        decoded = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    QString text;
    text.reserve(decoded.size());
    for (const char32_t code : decoded.toUcs4()) {
        switch (code) {
        // Doubled, so that a backslash and an n sent as text stay distinct from an escaped line
        // feed.
        case '\\': text += QLatin1String("\\\\"); continue;
        case '\n': text += QLatin1String("\\n"); continue;
        case '\r': text += QLatin1String("\\r"); continue;
        case '\t': text += QLatin1String("\\t"); continue;
        default: break;
        }
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Other_Control) {  // C0, DEL and C1
            text += "\\x" + Hex(code, 2);
        } else if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                   category == QChar::Separator_Paragraph) {
            text += code > 0xFFFF ? "\\U" + Hex(code, 8) : "\\u" + Hex(code, 4);
        } else {
            text += QString::fromUcs4(&code, 1);
        }
    }
    return text;
}

}  // namespace zentrik
