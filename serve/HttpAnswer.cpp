#include "serve/HttpAnswer.h"

namespace zentrik::serve {

namespace {

const char* Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// What every answer carries: nothing cached, no type guessed.
QByteArray Head(int status, const QByteArray& headers)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n" + headers +
           "Cache-Control: no-store\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "Connection: close\r\n\r\n";
}

}  // namespace

QByteArray ErrorAnswer(int status, const std::string& text, const char* allow)
{
    const QByteArray body = QByteArray::fromStdString(text) + '\n';
    QByteArray headers = "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n";
    if (allow) {
        headers += "Allow: " + QByteArray(allow) + "\r\n";
    }
    if (status == 401) {
        headers += "WWW-Authenticate: X-Zentrik-Token\r\n";
    }
    return Head(status, headers) + body;
}

QByteArray NoContentAnswer()
{
    return Head(204, {});
}

QByteArray PageAnswer(const QByteArray& html)
{
    return Head(200,
                "Content-Type: text/html; charset=utf-8\r\n"
                "Content-Security-Policy: default-src 'self'; img-src 'self' blob: data:; "
                "style-src 'unsafe-inline' 'self'; script-src 'unsafe-inline' 'self'\r\n"
                "Content-Length: " +
                    QByteArray::number(html.size()) + "\r\n") +
           html;
}

QByteArray FrameStreamHead()
{
    return Head(200, QByteArray("Content-Type: multipart/x-mixed-replace; boundary=") +
                         kFrameBoundary + "\r\n");
}

QByteArray FramePart(const QByteArray& jpeg)
{
    return QByteArray("--") + kFrameBoundary +
           "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
           "\r\n\r\n" + jpeg + "\r\n";
}

QByteArray EventStreamHead()
{
    return Head(200, "Content-Type: text/event-stream; charset=utf-8\r\n");
}

QByteArray Event(const char* name, const std::string& data)
{
    return QByteArray("event: ") + name + "\ndata: " + QByteArray::fromStdString(data) + "\n\n";
}

}  // namespace zentrik::serve
