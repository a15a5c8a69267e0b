#pragma once

#include <QListWidget>
#include <QtTest>
#include <iostream>
#include <memory>
#include <sstream>

#include "tests/support/BmpFrame.h"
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

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

// The real window after start-up, linked to a controller on loopback and
// fed by a camera control that hands out prepared frames.
struct WindowFixture {
    FrameCamera camera;
    TestController controller;
    std::unique_ptr<frmProcess> window;
    QStringList prompts;  // the default answers the host prompt offered

    explicit WindowFixture(const QString& answer = "127.0.0.1", bool waitForLink = true)
    {
        frmProcess::Options options;
        options.controllerPort = controller.port();
        options.inputBox = [this, answer](const std::string&, const std::string&,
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
        if (waitForLink && !QTest::qWaitFor([this] { return controller.hasClient(); }, 10000)) {
            throw std::runtime_error("the window never connected to the test controller");
        }
    }

    // Frames: a black 160 x 120 picture with a 10 x 20 block of `colour` at x.
    void addBlockFrame(int x, Rgb colour = {200, 100, 50})
    {
        camera.addFrame(MakeBmpFrame(160, 120, [=](int px, int row) {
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
