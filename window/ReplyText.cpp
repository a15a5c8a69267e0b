#include "window/ReplyText.h"

#include <QStringDecoder>
#include <algorithm>

#include "recording/ReplyBuffer.h"

namespace zentrik {

namespace {

QString Hex(char32_t code, int digits)
{
    // Pads but never cuts: 7 with two digits gives 07.
    return QString::number(code, 16).rightJustified(digits, '0');
}

// Printable ASCII but the backslash: most of what a controller sends, shown
// as it is without asking Unicode's tables.
bool PlainAscii(char16_t unit)
{
    return unit >= 0x20 && unit < 0x7F && unit != '\\';
}

// Appends ReplyText(bytes) to `text`: a reply may be a megabyte, and a
// line is built in one string rather than copied from piece to piece.
void AppendReplyText(QString& text, std::string_view bytes)
{
    // Most of what a controller sends needs neither decoding nor escapes.
    if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return PlainAscii(byte); })) {
        text.append(QLatin1StringView(bytes.data(), qsizetype(bytes.size())));
        return;
    }
    // A leading byte-order mark is kept: it is part of what arrived.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) {
        decoded = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    text.reserve(text.size() + decoded.size());
    // Character by character, each appended as its one or two UTF-16 units:
    // a reply may be a megabyte, so no string or list per character.
    const QChar* const end = decoded.constEnd();
    for (const QChar* at = decoded.constBegin(); at != end;) {
        if (PlainAscii(at->unicode())) {
            const QChar* const run = at;
            while (at != end && PlainAscii(at->unicode())) {
                ++at;
            }
            text.append(run, qsizetype(at - run));
            continue;
        }
        // Decoded UTF-8 and Latin-1 hold no lone surrogates.
        const int units = at->isHighSurrogate() && at + 1 != end ? 2 : 1;
        const char32_t code = units == 2 ? QChar::surrogateToUcs4(at[0], at[1]) : at->unicode();
        switch (code) {
        case '\\': text += QLatin1String("\\\\"); break;
        case '\n': text += QLatin1String("\\n"); break;
        case '\r': text += QLatin1String("\\r"); break;
        case '\t': text += QLatin1String("\\t"); break;
        default: {
            const QChar::Category category = QChar::category(code);
            if (category == QChar::Other_Control) {  // C0, DEL and C1
                text += "\\x" + Hex(code, 2);
            } else if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                       category == QChar::Separator_Paragraph) {
                text += code > 0xFFFF ? "\\U" + Hex(code, 8) : "\\u" + Hex(code, 4);
            } else {
                text.append(at, units);
            }
        }
        }
        at += units;
    }
}

}  // namespace

QString ReplyText(std::string_view bytes)
{
    QString text;
    AppendReplyText(text, bytes);
    return text;
}

QString ReplyLogLine(std::string_view bytes, std::uint64_t dropped)
{
    const std::size_t start =
        recording::KeptStart(bytes, recording::ReplyBuffer::kDefaultLimit, dropped > 0);
    QString line = QStringLiteral("arriv ");
    if (dropped + start > 0) {
        line += QString("[%1 bytes dropped] ").arg(qulonglong(dropped + start));
    }
    AppendReplyText(line, bytes.substr(start));
    return line;
}

}  // namespace zentrik
