#include "window/ReplyText.h"

#include <QStringDecoder>

namespace zentrik {

QString ReplyText(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) {
        decoded = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    QString text;
    text.reserve(decoded.size());
    for (const QChar c : decoded) {
        switch (c.unicode()) {
        case '\\': text += QLatin1String("\\\\"); break;
        case '\n': text += QLatin1String("\\n"); break;
        case '\r': text += QLatin1String("\\r"); break;
        case '\t': text += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                text += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
            } else {
                text += c;
            }
        }
    }
    return text;
}

}  // namespace zentrik
