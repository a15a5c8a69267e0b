#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>
#include <string>

namespace zentrik::serve {

// Where --serve listens: [ADDR:]PORT, ADDR an IPv4 address, an IPv6 address
// in brackets, or localhost; 127.0.0.1 when none is given.
struct ServeAddress {
    QHostAddress address;
    quint16 port = 0;
    bool localhostNamed = false;  // given as "localhost"

    // Only loopback keeps the other users of the network out; a wildcard
    // (0.0.0.0, ::) lets every one of them in.
    bool loopback() const { return address.isLoopback(); }
    // The address as a URL's host names it: "127.0.0.1", "[::1]".
    QString hostText() const;
};

// Whether a request's Host header names this server: the address it
// listens on and its port; on loopback "localhost" too; on a wildcard any
// address, but never a name. A name that resolves here only by the
// asker's DNS (a rebinding attack) is refused so.
bool HostNamesServer(const ServeAddress& served, const std::string& host);

// nullopt when the text is none of the forms above or the port is not 1 to 65535.
std::optional<ServeAddress> ParseServeAddress(const QString& text);

// The token every request from elsewhere must carry: 128 bits from the
// system's random source, base64url without padding (22 characters).
// Throws std::runtime_error when the system gives no random bytes.
std::string MakeServeToken();

// Whether `token` may be given with --serve-token: 16 to 256 characters of
// those a URL carries unescaped (letters, digits, '-', '_', '.', '~').
bool IsUsableServeToken(const QString& token);

// Compares in time that depends on the lengths alone, so that a guess
// cannot be refined byte by byte from the answer's delay.
bool SameToken(const std::string& given, const std::string& token);

}  // namespace zentrik::serve
