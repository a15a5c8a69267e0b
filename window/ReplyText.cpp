#include "window/ReplyText.h"

#include <QStringDecoder>

namespace zentrik {

QString ReplyText(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
    for (QChar& c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20) {
            c = QChar(char16_t(0x2400 + code));  // the Control Pictures block
        } else if (code == 0x7F) {
            c = QChar(char16_t(0x2421));
        }
    }
    return text;
}

}  // namespace zentrik
