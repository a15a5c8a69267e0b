#pragma once

#include <QListWidget>
#include <QTcpServer>
#include <QtTest>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/qt/QtSocketControl.h"
#include "tests/support/BmpFrame.h"
#include "tests/support/ErrorFacts.h"
#include "tests/support/FrameCamera.h"
#include "tests/support/TestController.h"
#include "window/frmProcess.h"

namespace zentrik::testing {

// Collects what is written to std::cerr while it lives.
class StderrCapture {
public:
    StderrCapture() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf(previous_); }
    QString text() const { return QString::fromStdString(buffer_.str()); }
    QStringList lines() const { return text().split('\n', Qt::SkipEmptyParts); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// A loopback port on which nothing listens: a connection to it is refused.
inline quint16 RefusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("no free loopback port");
    }
    return probe.serverPort();
}

// Where a fixture's window links to, and whether the fixture waits for it:
// WindowLink().at("::1", port).withoutWaiting().
struct WindowLink {
    QString host = "127.0.0.1";   // the host prompt's answer
    std::optional<quint16> port;  // the fixture's test controller when empty
    bool waitForLink = true;      // until the link is up, 10 s at most

    WindowLink& at(quint16 otherPort)
    {
        port = otherPort;
        return *this;
    }
    WindowLink& at(const QString& otherHost, quint16 otherPort)
    {
        host = otherHost;
        return at(otherPort);
    }
    WindowLink& withoutWaiting()
    {
        waitForLink = false;
        return *this;
    }
};

// The real window after start-up, linked to a controller on loopback (the
// fixture's own unless `link` names another) and fed by a camera control
// that hands out prepared frames.
struct WindowFixture {
    FrameCamera camera;
    TestController controller;
    std::unique_ptr<frmProcess> window;
    QStringList prompts;  // the default answers the host prompt offered

    explicit WindowFixture(const WindowLink& link = {})
    {
        frmProcess::Options options;
        options.controllerPort = link.port.value_or(controller.port());
        options.inputBox = [this, answer = link.host](const std::string&, const std::string&,
                                                      const std::string& defaultAnswer) {
            prompts << QString::fromStdString(defaultAnswer);
            camera.calls.push_back("host prompt");
            return answer.toStdString();
        };
        window = std::make_unique<frmProcess>(camera, nullptr, options);
        if (window->Form_Load() != frmProcess::LoadResult::Ready) {
            throw std::runtime_error("window start-up failed");
        }
        window->show();
        // On the fixture's controller, until it has the client too: tests
        // send to the window from there at once.
        const auto linkUp = [this, &link] {
            return link.port ? window->Winsock1->isConnected() : controller.hasClient();
        };
        if (link.waitForLink && !QTest::qWaitFor(linkUp, 10000)) {
            throw std::runtime_error("the window never connected to its controller");
        }
    }

    // The grabs the camera has seen since the window was made: its size
    // queries. Start-up takes no picture.
    int grabs() const
    {
        return int(std::count(camera.calls.begin(), camera.calls.end(), "pictureCopy(0,24,0,0,)"));
    }

    // Frames: a black picture of the system's size with a 10 x 20 block of
    // `colour` at x.
    void addBlockFrame(int x, Rgb colour = {200, 100, 50})
    {
        camera.addFrame(MakeFrame([=](int px, int row) {
            return px >= x && px < x + 10 && row >= 50 && row < 70 ? colour : Rgb{0, 0, 0};
        }));
    }

    void setTarget(const QString& red, const QString& green, const QString& blue,
                   const QString& tolerance)
    {
        window->RED->setText(red);
        window->GREEN->setText(green);
        window->BLUE->setText(blue);
        window->BUF->setText(tolerance);
    }

    QStringList log() const
    {
        QStringList lines;
        for (int i = 0; i < window->List1->count(); ++i) {
            lines << window->List1->item(i)->text();
        }
        return lines;
    }

    void clickBeginWork() { QTest::mouseClick(window->cmdBegin, Qt::LeftButton); }
};

}  // namespace zentrik::testing
