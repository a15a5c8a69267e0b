#pragma once

#include <QByteArray>
#include <string>

// The web view's answers as bytes on the wire. Every one says
// Connection: close and sends no CORS header: a page of another origin may
// neither read an answer nor send a POST that passes the token check.
namespace zentrik::serve {

// An error's answer: the status, a one-line text body, then the close.
// `allow` names the methods a 405 allows.
QByteArray ErrorAnswer(int status, const std::string& text, const char* allow = nullptr);

// 204, for a POST taken.
QByteArray NoContentAnswer();

// The page: HTML under the page's content security policy.
QByteArray PageAnswer(const QByteArray& html);

// The head of /frames.mjpg's stream, then each of its parts.
inline constexpr char kFrameBoundary[] = "zentrikframe";
QByteArray FrameStreamHead();
QByteArray FramePart(const QByteArray& jpeg);

// The head of /events' stream, then each event; `data` is one line.
QByteArray EventStreamHead();
QByteArray Event(const char* name, const std::string& data);

}  // namespace zentrik::serve
