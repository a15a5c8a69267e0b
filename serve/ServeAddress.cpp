#include "serve/ServeAddress.h"

#include <sys/random.h>

#include <QByteArray>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zentrik::serve {

namespace {

std::optional<quint16> PortOf(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt takes a sign and blanks: only digits are a port.
    for (const QChar c : text) {
        ok = ok && c.isDigit() && c.unicode() < 128;
    }
    if (!ok || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return quint16(port);
}

}  // namespace

QString ServeAddress::hostText() const
{
    return address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]"
                                                               : address.toString();
}

bool HostNamesServer(const ServeAddress& served, const std::string& host)
{
    const QString text = QString::fromStdString(host);
    QString name = text;
    std::optional<quint16> port = 80;
    const int close = int(text.lastIndexOf(']'));
    const int colon = int(text.lastIndexOf(':'));
    if (colon > close) {
        name = text.left(colon);
        port = PortOf(text.mid(colon + 1));
    }
    if (!port || *port != served.port) {
        return false;
    }
    if (name == "localhost") {
        return served.loopback();
    }
    if (name.startsWith('[') && name.endsWith(']')) {
        name = name.mid(1, name.size() - 2);
    } else if (name.contains(':')) {
        return false;  // an IPv6 address without its brackets
    }
    QHostAddress named;
    if (!named.setAddress(name)) {
        return false;
    }
    const bool wildcard = served.address == QHostAddress(QHostAddress::AnyIPv4) ||
                          served.address == QHostAddress(QHostAddress::AnyIPv6) ||
                          served.address == QHostAddress(QHostAddress::Any);
    return wildcard || named.isEqual(served.address);
}

std::optional<ServeAddress> ParseServeAddress(const QString& text)
{
    ServeAddress served;
    served.address = QHostAddress(QHostAddress::LocalHost);
    QString portText = text;
    const int colon = int(text.lastIndexOf(':'));
    if (colon >= 0) {
        QString host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.startsWith('[') && host.endsWith(']')) {
            host = host.mid(1, host.size() - 2);
            if (!served.address.setAddress(host) ||
                served.address.protocol() != QAbstractSocket::IPv6Protocol) {
                return std::nullopt;
            }
        } else if (host == "localhost") {
            served.localhostNamed = true;
        } else if (!served.address.setAddress(host) ||
                   served.address.protocol() != QAbstractSocket::IPv4Protocol) {
            return std::nullopt;
        }
    }
    const auto port = PortOf(portText);
    if (!port) {
        return std::nullopt;
    }
    served.port = *port;
    return served;
}

std::string MakeServeToken()
{
    std::array<char, 16> bits{};
    std::size_t got = 0;
    while (got < bits.size()) {
        const ssize_t read = getrandom(bits.data() + got, bits.size() - got, 0);
        if (read < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("no random bytes for the token: ") +
                                     std::strerror(errno));
        }
        got += read > 0 ? std::size_t(read) : 0;
    }
    return QByteArray(bits.data(), int(bits.size()))
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

bool IsUsableServeToken(const QString& token)
{
    if (token.size() < 16 || token.size() > 256) {
        return false;
    }
    for (const QChar c : token) {
        const bool unreserved = c.unicode() < 128 && (c.isLetterOrNumber() || c == '-' ||
                                                      c == '_' || c == '.' || c == '~');
        if (!unreserved) {
            return false;
        }
    }
    return true;
}

bool SameToken(const std::string& given, const std::string& token)
{
    if (given.size() != token.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

}  // namespace zentrik::serve
