#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QSocketNotifier>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace zentrik::pagetest {

// A safety net for every wait on the browser; never what a test checks.
inline constexpr int kBrowserSafetyMs = 30000;

// Debian's headless Chromium with one page, driven over the DevTools
// protocol on its pipe (NUL-terminated JSON messages on fds 3 and 4), so
// that no WebSocket client is needed. Its profile lives in a temporary folder.
// Every wait runs the event loop, so other processes' output is read meanwhile.
class HeadlessBrowser {
public:
    // The chromium on PATH; empty when there is none.
    static QString executable();

    // Starts it with a page of `width` x `height` CSS pixels at one device
    // pixel each, and attaches to that page.
    HeadlessBrowser(int width, int height);
    ~HeadlessBrowser();

    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Empty once the page is attached; otherwise what went wrong.
    QString failure() const { return failure_; }

    // Calls `method` on the page and waits for its result; on an error
    // answer, or none within the safety net, `error` says which.
    QJsonObject call(const QString& method, const QJsonObject& params, QString* error);
    // The value of a page expression (awaited when it is a promise), or
    // undefined with `error` set when it threw.
    QJsonValue evaluate(const QString& expression, QString* error);
    // Polls `expression` until it is true; false when it never was within
    // the safety net.
    bool waitUntil(const QString& expression, int safetyMs = kBrowserSafetyMs);
    // A left click at a point of the page, in CSS pixels.
    bool click(double x, double y, QString* error);
    // The page as shown, or only `clip` of it, wherever it is scrolled.
    QImage screenshot(QString* error, const QRect& clip = {});

    // The console's errors, exceptions and policy violations seen so far.
    const QStringList& pageErrors() const { return pageErrors_; }
    // The end of chromium's stderr so far, for failure messages.
    QString errorOutput() const;

private:
    QJsonObject send(const QString& method, const QJsonObject& params, bool onPage, QString* error);
    void readMessages();
    void takeEvent(const QJsonObject& message);

    QTemporaryDir profile_;
    QProcess process_;
    int commandFd_ = -1;  // the browser's fd 3
    int answerFd_ = -1;   // its fd 4
    std::unique_ptr<QSocketNotifier> answers_;
    QByteArray pending_;
    QHash<int, QJsonObject> replies_;
    int nextId_ = 1;
    QString sessionId_;
    QStringList pageErrors_;
    QByteArray errors_;
    QString failure_;
};

}  // namespace zentrik::pagetest
