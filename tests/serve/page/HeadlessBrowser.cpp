/*
 * Starts a headless Chromium, sends it DevTools commands as numbered JSON messages down one pipe
 * and sorts what comes back up another. The constructor sets up the pipes, the process and the
 * page session in that order, and the page calls work only once it has left no failure. Each
 * command goes through send, which runs an event loop until the socket notifier has let
 * readMessages file the reply under the command's id in replies_. Messages without an id are
 * events, and the errors among them gather in pageErrors_. Evaluating, clicking, polling and
 * screenshots are all built on that one round trip.
 */
#include "tests/serve/page/HeadlessBrowser.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>

namespace zentrik::pagetest {

namespace {

// Moves a pipe's end above the fds the child's set-up touches, so that its
// dup2 onto 3 or 4 can never overwrite the other end first.
int HighDescriptor(int fd)
{
    // Takes the lowest free descriptor from 10 up, with close-on-exec set on the copy as well. The
    // caller's descriptor is closed here, so only the returned one may be used afterwards.
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

// A pipe may take only part of a long message, so this writes on from `done` until every byte is
// gone. An interrupted write is tried again; any other failure gives false, perhaps with part of
// the message already sent.
bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

QString HeadlessBrowser::executable()
{
    return QStandardPaths::findExecutable("chromium");
}

// Each step that fails stores its reason in failure_ and returns, without throwing. Callers must
// look at failure() first: before chromium has started, answers_ is still null and send would have
// no notifier to wait on.
HeadlessBrowser::HeadlessBrowser(int width, int height)
{
    int commands[2];
    int answers[2];
    if (!profile_.isValid() || pipe2(commands, O_CLOEXEC) != 0) {
        failure_ = "no temporary profile folder or pipe for chromium";
        return;
    }
    if (pipe2(answers, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        failure_ = "no pipe for chromium's answers";
        return;
    }
    const int childReads = HighDescriptor(commands[0]);
    commandFd_ = HighDescriptor(commands[1]);
    answerFd_ = HighDescriptor(answers[0]);
    const int childWrites = HighDescriptor(answers[1]);
    // dup2 leaves the copies open across exec; the originals close there.
    process_.setChildProcessModifier([childReads, childWrites] {
        // Runs in the child between fork and exec. A failure leaves through _exit, which skips the
        // exit handlers and buffered output copied from the test's process.
        if (dup2(childReads, 3) < 0 || dup2(childWrites, 4) < 0) {
            _exit(127);
        }
    });
    QStringList arguments{"--headless=new",
                          "--remote-debugging-pipe",
                          "--user-data-dir=" + profile_.path(),
                          QString("--window-size=%1,%2").arg(width).arg(height),
                          "--no-first-run",
                          "--no-default-browser-check",
                          "--disable-gpu",
                          "--disable-extensions",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--hide-scrollbars",
                          "--mute-audio",
                          "about:blank"};
    // Chromium's sandbox refuses to run as root.
    if (geteuid() == 0) {
        arguments.prepend("--no-sandbox");
    }
    process_.setStandardOutputFile(QProcess::nullDevice());
    // Keeps the last 8000 bytes only: 7900 held and 300 new make 8200, and the oldest 200 go.
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { errors_ = (errors_ + process_.readAllStandardError()).right(8000); });
    process_.start(executable(), arguments);
    // Once the child has its own copies, the parent closes its two. Were childWrites left open
    // here, answerFd_ would never reach end of file after chromium ends.
    const bool started = process_.waitForStarted(kBrowserSafetyMs);
    ::close(childReads);
    ::close(childWrites);
    if (!started) {
        failure_ = "chromium did not start: " + process_.errorString();
        return;
    }
    // readMessages reads until nothing is left, so without O_NONBLOCK its last read would block
    // the event loop.
    fcntl(answerFd_, F_SETFL, fcntl(answerFd_, F_GETFL) | O_NONBLOCK);
    answers_ = std::make_unique<QSocketNotifier>(answerFd_, QSocketNotifier::Read);
    QObject::connect(answers_.get(), &QSocketNotifier::activated, [this] { readMessages(); });

    QString error;
    // No session exists yet, so this command and the attaching go to the browser itself, not to a
    // page.
    const QJsonObject targets = send("Target.getTargets", {}, false, &error);
    QString pageId;
    for (const QJsonValue target : targets["targetInfos"].toArray()) {
        if (target["type"].toString() == "page") {
            pageId = target["targetId"].toString();
            break;
        }
    }
    if (pageId.isEmpty()) {
        failure_ = "chromium showed no page: " + error + "\n" + errorOutput();
        return;
    }
    // With `flatten`, the page's messages share this pipe and are told apart by a sessionId field,
    // which send adds.
    const QJsonObject attached =
        send("Target.attachToTarget", {{"targetId", pageId}, {"flatten", true}}, false, &error);
    sessionId_ = attached["sessionId"].toString();
    if (sessionId_.isEmpty()) {
        failure_ = "attaching to chromium's page failed: " + error;
        return;
    }
    // Chromium reports exceptions, console calls and log entries only for domains that are
    // enabled, and takeEvent depends on them.
    for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable"}) {
        call(domain, {}, &error);
    }
    // One device pixel per CSS pixel lets click coordinates, element boxes and screenshot pixels
    // share one scale.
    call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}},
         &error);
    if (!error.isEmpty()) {
        failure_ = "setting up chromium's page failed: " + error;
    }
}

HeadlessBrowser::~HeadlessBrowser()
{
    // Only an attached browser is asked to close; one that cannot be asked, or is still running
    // after 5 s, is killed. Id 0 cannot clash with send's ids, which start at 1.
    if (process_.state() != QProcess::NotRunning) {
        if (sessionId_.isEmpty() ||
            !WriteAll(commandFd_, R"({"id":0,"method":"Browser.close"})" + QByteArray(1, '\0')) ||
            !process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The notifier goes before its descriptor is closed, so that it never watches a closed or
    // reused number.
    answers_.reset();
    for (int fd : {commandFd_, answerFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

QJsonObject HeadlessBrowser::call(const QString& method, const QJsonObject& params, QString* error)
{
    return send(method, params, true, error);
}

// Sends one command and returns its `result` object. `error` is cleared first and must not be
// null; an empty result alone does not mean failure, so callers check `error`.
QJsonObject HeadlessBrowser::send(const QString& method, const QJsonObject& params, bool onPage,
                                  QString* error)
{
    error->clear();
    const int id = nextId_++;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (onPage) {
        message["sessionId"] = sessionId_;
    }
    if (!WriteAll(commandFd_,
                  QJsonDocument(message).toJson(QJsonDocument::Compact) + QByteArray(1, '\0'))) {
        *error = method + ": writing to chromium failed";
        return {};
    }
    QEventLoop loop;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Queued, so the check runs after the directly connected readMessages has filed what arrived.
    // Other replies and events leave the loop waiting.
    QObject::connect(
        answers_.get(), &QSocketNotifier::activated, &loop,
        [&] {
            if (replies_.contains(id)) {
                loop.quit();
            }
        },
        Qt::QueuedConnection);
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    safety.start(kBrowserSafetyMs);
    // If chromium has already ended, its finished signal will not come again, and the loop would
    // sit out the whole safety time.
    if (!replies_.contains(id) && process_.state() == QProcess::Running) {
        loop.exec();
    }
    // The reply is looked for before the process state, so an answer that came just before
    // chromium ended still counts.
    if (!replies_.contains(id)) {
        *error = method + ": no answer from chromium" +
                 (process_.state() == QProcess::Running ? " in time" : " (it ended)");
        return {};
    }
    const QJsonObject reply = replies_.take(id);
    if (reply.contains("error")) {
        *error = method + ": " + reply["error"]["message"].toString();
        return {};
    }
    return reply["result"].toObject();
}

void HeadlessBrowser::readMessages()
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(answerFd_, buffer, sizeof buffer);
        if (got > 0) {
            pending_.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            // A pipe at end of file stays readable, so the notifier would fire without pause.
            answers_->setEnabled(false);
        }
        break;
    }
    qsizetype end;
    // A read may end inside a message, so the unfinished tail waits in pending_. With {"id":3}, a
    // NUL and {"id" held, `end` is 8: 8 bytes are parsed, 9 removed, and {"id" stays.
    while ((end = pending_.indexOf('\0')) >= 0) {
        const QJsonObject message = QJsonDocument::fromJson(pending_.left(end)).object();
        pending_.remove(0, end + 1);
        if (message.contains("id")) {
            replies_.insert(message["id"].toInt(), message);
        } else {
            takeEvent(message);
        }
    }
}

void HeadlessBrowser::takeEvent(const QJsonObject& message)
{
    const QString method = message["method"].toString();
    const QJsonObject params = message["params"].toObject();
    if (method == "Runtime.exceptionThrown") {
        const QJsonObject details = params["exceptionDetails"].toObject();
        // A thrown value that is not an Error may have no description; the general text then
        // stands in.
        pageErrors_ << "exception: " +
                           details["exception"]["description"].toString(details["text"].toString());
    } else if (method == "Runtime.consoleAPICalled" && params["type"].toString() == "error") {
        pageErrors_ << "console: " + QJsonDocument(params["args"].toArray()).toJson();
    } else if (method == "Log.entryAdded") {
        const QJsonObject entry = params["entry"].toObject();
        // A refused stream shows as a network error, which a test may cause
        // on purpose; a policy violation is the page's own fault.
        if (entry["level"].toString() == "error" && entry["source"].toString() != "network") {
            pageErrors_ << entry["source"].toString() + ": " + entry["text"].toString();
        }
    }
}

QJsonValue HeadlessBrowser::evaluate(const QString& expression, QString* error)
{
    const QJsonObject result =
        call("Runtime.evaluate",
             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, error);
    if (!error->isEmpty()) {
        return QJsonValue::Undefined;
    }
    if (result.contains("exceptionDetails")) {
        *error = expression + ": " +
                 result["exceptionDetails"]["exception"]["description"].toString("threw");
        return QJsonValue::Undefined;
    }
    return result["result"]["value"];
}

bool HeadlessBrowser::waitUntil(const QString& expression, int safetyMs)
{
    const QDeadlineTimer deadline(safetyMs);
    QString error;
    for (;;) {
        // Only a JSON true counts, not a truthy number or string. A failed evaluation, as may
        // happen during a navigation, reads as false and is tried again. The expression is tried
        // at least once, even with a `safetyMs` of 0.
        if (evaluate(expression, &error).toBool()) {
            return true;
        }
        if (deadline.hasExpired() || process_.state() != QProcess::Running) {
            return false;
        }
        // Pausing in an event loop rather than sleeping keeps chromium's events and other
        // processes' output flowing between polls.
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool HeadlessBrowser::click(double x, double y, QString* error)
{
    for (const char* type : {"mousePressed", "mouseReleased"}) {
        call("Input.dispatchMouseEvent",
             {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}, error);
        if (!error->isEmpty()) {
            return false;
        }
    }
    return true;
}

QImage HeadlessBrowser::screenshot(QString* error, const QRect& clip)
{
    QJsonObject params{{"format", "png"}};
    if (!clip.isEmpty()) {
        params["clip"] = QJsonObject{{"x", clip.x()},
                                     {"y", clip.y()},
                                     {"width", clip.width()},
                                     {"height", clip.height()},
                                     {"scale", 1}};
        // Lets the clip reach parts of the page below the visible area.
        params["captureBeyondViewport"] = true;
    }
    const QJsonObject shot = call("Page.captureScreenshot", params, error);
    if (!error->isEmpty()) {
        return {};
    }
    QImage image =
        QImage::fromData(QByteArray::fromBase64(shot["data"].toString().toLatin1()), "PNG");
    if (image.isNull()) {
        *error = "chromium's screenshot is not a PNG";
    }
    // A null image stays null here, so a failed decoding returns null with `error` set.
    return image.convertToFormat(QImage::Format_RGB32);
}

QString HeadlessBrowser::errorOutput() const
{
    return QString::fromLocal8Bit(errors_);
}

}  // namespace zentrik::pagetest
