// Re-entrancy. Every handler runs on the window's thread; the only place one
// runs inside another is a cycle's wait for its reply (WaitCMD; sleeper too),
// and there any can: DataArrival, which ends the wait (one ReplyReceived
// serves all waits, so one arrival ends every running one); Connect;
// Re-Connect, whose own Close the wait runs on across; the colour pick, the
// sliders, Begin Timer, End Timer and Esc; and Begin Work or a tick of an
// armed timer, which run a whole cycle nested inside the waiting one.
//
// Two things end a wait without a reply. Closing the window ends every wait
// with CycleAborted. The controller hanging up or the link failing
// (Winsock1_Lost while a wait runs) ends them all too: the innermost with
// LinkDown naming its command, the outer ones with CycleAborted. Either way
// each cycle unwinds from its wait through ActOnDirection and ProcessFrame to
// the handle() of the handler that started it, skipping the rest of the cycle
// (no colour, no time; a recording still takes it, with the cause); handle()
// says a LinkDown once and CycleAborted never.
//
// The timer is off for the whole of a timer cycle and re-armed when that
// cycle has run to its end with TimerStopped still False, so End Timer inside
// the wait stops periodic cycles and Esc (the timer alone) does not. A cycle
// that fails or unwinds leaves it off, and says so unless the window closes.
// Begin Timer inside a wait arms it at once: its ticks run nested cycles.

#include "window/frmProcess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <iostream>
#include <utility>

#include "camera/modLogitech.h"
#include "platform/ControlError.h"
#include "platform/qt/EventPump.h"
#include "platform/qt/QtSocketControl.h"
#include "recording/ReplyBuffer.h"
#include "recording/RunRecorder.h"
#include "tracking/CycleErrors.h"
#include "tracking/RememberingLink.h"
#include "window/ColourPick.h"
#include "window/PictureBox.h"
#include "window/ReplyText.h"

namespace zentrik {

namespace {

constexpr int kEscapeKeyCode = 27;

std::string AskForHost(const std::string& prompt, const std::string& title,
                       const std::string& defaultAnswer)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(nullptr, QString::fromStdString(title),
                                                 QString::fromStdString(prompt), QLineEdit::Normal,
                                                 QString::fromStdString(defaultAnswer), &ok);
    return ok ? answer.toStdString() : std::string();
}

void ReportError(const char* operation, const char* cause)
{
    std::cerr << "zentrik: " << operation << ": " << cause << std::endl;
}

}  // namespace

template <typename Body>
void frmProcess::handle(const char* operation, Body&& body)
{
    try {
        body();
    } catch (const CycleAborted&) {
        // The window is closing, or the lost link was reported by an inner
        // cycle; every running cycle unwinds to here.
    } catch (const LinkDown& error) {
        ReportError(operation, (std::string(error.what()) + "; press Re-Connect").c_str());
    } catch (const std::exception& error) {
        ReportError(operation, error.what());
    }
}

frmProcess::frmProcess(CameraControl& camera, QWidget* cameraView)
    : frmProcess(camera, cameraView, Options{})
{
}

frmProcess::frmProcess(CameraControl& camera, QWidget* cameraView, Options options)
    : camera_(camera), options_(std::move(options))
{
    QuickCam = cameraView;
    createControls();
    link_ = std::make_unique<RememberingLink>(*Winsock1);
    connectHandlers();

    // Centred on the screen until start-up moves it.
    if (const QScreen* where = screen()) {
        const QRect area = where->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

frmProcess::~frmProcess()
{
    // What is queued reaches the disk while the window is still whole: the
    // writer may yet report to it.
    recorder_.reset();
    claimed_.reset();
}

void frmProcess::connectHandlers()
{
    connect(cmdBegin, &QPushButton::clicked, this, [this] { cmdBegin_Click(); });
    connect(cmdTimer, &QPushButton::clicked, this, [this] { cmdTimer_Click(); });
    connect(cmdNoTimer, &QPushButton::clicked, this, [this] { cmdNoTimer_Click(); });
    connect(cmdReCon, &QPushButton::clicked, this, [this] { cmdReCon_Click(); });
    cmdTimer->installEventFilter(this);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
    connect(Picture1, &PictureBox::mouseDown, this,
            [this](float x, float y) { Picture1_MouseDown(x, y); });
    connect(txtExp, &QSlider::valueChanged, this, [this] { txtExp_Change(); });
    connect(txtExp, &QSlider::sliderMoved, this, [this] { txtExp_Scroll(); });
    connect(txtGain, &QSlider::valueChanged, this, [this] { txtGain_Change(); });
    connect(txtGain, &QSlider::sliderMoved, this, [this] { txtGain_Scroll(); });

    SocketControl::Events events;
    events.connected = [this] { Winsock1_Connect(); };
    events.dataArrival = [this](std::int32_t bytesTotal) { Winsock1_DataArrival(bytesTotal); };
    events.error = [this](const std::string& message) { Winsock1_Lost(message, message); };
    events.closed = [this] {
        Winsock1_Lost("the controller at " +
                          EndpointText(Winsock1->remoteHost(), Winsock1->remotePort()) +
                          " closed the connection",
                      "the controller closed the connection; press Re-Connect");
    };
    Winsock1->setEvents(std::move(events));
}

frmProcess::LoadResult frmProcess::Form_Load()
{
    try {
        if (!modLogitech::StartCamera(camera_)) {
            QMessageBox box(QMessageBox::NoIcon, windowTitle(),
                            "Unable to connect to any QuickCam camera", QMessageBox::Ok);
            box.exec();
            return LoadResult::NoCamera;
        }
        modImageProcess::ConnectToRobot(
            *Winsock1, options_.inputBox ? options_.inputBox : AskForHost, options_.controllerPort);
        modLogitech::ApplyExposureAndGain(camera_, modLogitech::ToInteger16(txtExp->value()),
                                          modLogitech::ToInteger16(txtGain->value()));
        setBackColor(kStartupRed);
        placeOnScreen();
        return LoadResult::Ready;
    } catch (const std::exception& error) {
        ReportError("start-up", error.what());
        return LoadResult::Failed;
    }
}

int frmProcess::screenWidth() const
{
    if (options_.screenWidth) {
        return options_.screenWidth();
    }
    const QScreen* where = screen();
    return where ? where->geometry().width() : 0;
}

void frmProcess::placeOnScreen()
{
    // The left edge at half the screen's width; the top stays where the
    // centring put it, and nothing keeps the window on the screen.
    move(int(std::floor(float(screenWidth()) / 2.0f)), y());
}

// ---- The processing cycle and the wait for the robot's reply ----------------

void frmProcess::ProcessFrame()
{
    modImageProcess::CycleSummary summary;
    try {
        modImageProcess::ProcessFrame(*this, summary);
    } catch (...) {
        // A cycle whose send or wait ended it is recorded all the same, with
        // the cause; one that failed before it sent anything is no cycle.
        if (recorder_ && summary.linkFailure) {
            recordCycle(std::move(summary));
        }
        throw;
    }
    if (recorder_) {
        recordCycle(std::move(summary));
    }
}

void frmProcess::WaitCMD()
{
    const std::string command = link_->lastSent() ? link_->lastSent()->command : "the last command";
    ReplyReceived = False;
    {
        // Counted, so that the news of a lost link ends every running wait
        // and is dropped once the outermost has ended.
        struct Running {
            frmProcess& window;
            explicit Running(frmProcess& w) : window(w) { ++window.waitsRunning_; }
            ~Running()
            {
                if (--window.waitsRunning_ == 0) {
                    window.linkLostDuringWait_.reset();
                }
            }
        } running(*this);
        PumpEventsUntil(
            [this] { return ReplyReceived != False || closing_ || linkLostDuringWait_; });
        if (closing_) {
            throw CycleAborted("the window closed before the controller replied to " + command);
        }
        if (ReplyReceived == False) {
            // No reply can come on a link that is gone: the cycle ends here,
            // and the innermost wait says so; the outer ones unwind quietly.
            const std::string noReply =
                "no reply to " + command + ": " + linkLostDuringWait_->cause;
            if (std::exchange(linkLostDuringWait_->reported, true)) {
                throw CycleAborted(noReply);
            }
            throw LinkDown(noReply);
        }
    }
}

void frmProcess::sleeper(float seconds)
{
    if (!(seconds > 0)) {
        return;
    }
    // A monotonic clock: a wait across midnight ends like any other.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(seconds));
    PumpEventsUntil([this] { return closing_; }, deadline);
}

void frmProcess::closeEvent(QCloseEvent* event)
{
    // Ends every running wait; the cycles waiting in them unwind quietly.
    closing_ = true;
    Timer1->stop();
    event->accept();
}

// ---- The operator's commands ------------------------------------------------

void frmProcess::cmdBegin_Click()
{
    handle("Begin Work", [this] { ProcessFrame(); });
}

void frmProcess::cmdTimer_Click()
{
    Timer1->start();
    TimerStopped = False;
}

void frmProcess::cmdNoTimer_Click()
{
    Timer1->stop();
    TimerStopped = True;
}

void frmProcess::cmdTimer_KeyDown(int keyCode)
{
    if (keyCode == kEscapeKeyCode) {
        Timer1->stop();
    }
}

bool frmProcess::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cmdTimer && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        cmdTimer_KeyDown(key->key() == Qt::Key_Escape ? kEscapeKeyCode : key->key());
    }
    return QWidget::eventFilter(watched, event);
}

void frmProcess::Timer1_Timer()
{
    // The timer stays off for the whole cycle, so the next one starts a full
    // interval after this one ended. A cycle that fails leaves it off.
    Timer1->stop();
    bool finished = false;
    handle("timer cycle", [this, &finished] {
        ProcessFrame();
        finished = true;
    });
    if (!finished) {
        if (!closing_) {
            ReportError("timer cycle",
                        "periodic cycles stopped; press Begin Timer to restart them");
        }
        return;
    }
    if (TimerStopped == False) {
        Timer1->start();
    }
}

void frmProcess::Picture1_MouseDown(float x, float y)
{
    const ColourChannels picked =
        SplitColour(Picture1->surface().colourAt(int(std::floor(x)), int(std::floor(y))));
    RED->setText(QString::number(picked.red));
    GREEN->setText(QString::number(picked.green));
    BLUE->setText(QString::number(picked.blue));
}

void frmProcess::cmdReCon_Click()
{
    // Every failure is ignored: the close of a link that never came up, or a
    // connection request the socket refuses.
    try {
        Winsock1->Close();
    } catch (const std::exception&) {
    }
    try {
        Winsock1->Connect();
    } catch (const std::exception&) {
    }
}

void frmProcess::txtExp_Change()
{
    handle("exposure", [this] {
        modLogitech::SetExposure(camera_, modLogitech::ToInteger16(txtExp->sliderPosition()));
    });
}

void frmProcess::txtExp_Scroll()
{
    txtExp_Change();
}

void frmProcess::txtGain_Change()
{
    handle("gain", [this] {
        modLogitech::SetGain(camera_, modLogitech::ToInteger16(txtGain->sliderPosition()));
    });
}

void frmProcess::txtGain_Scroll()
{
    txtGain_Change();
}

// ---- The robot link's events ------------------------------------------------

void frmProcess::Winsock1_Connect()
{
    setBackColor(kConnectedGreen);
}

void frmProcess::Winsock1_Lost(const std::string& cause, const std::string& betweenCycles)
{
    // A wait that runs reports the loss itself, naming its command; the Close
    // of a Re-Connect brings no such news, so a wait runs on across it.
    if (waitsRunning_ > 0) {
        linkLostDuringWait_ = LinkLoss{cause, false};
    } else {
        ReportError("robot link", betweenCycles.c_str());
    }
}

void frmProcess::Winsock1_DataArrival(std::int32_t /*bytesTotal*/)
{
    // Read only as much as a line keeps: the older part of a flood is
    // discarded unread, and the line says how much.
    const QtSocketControl::Newest arrival =
        Winsock1->GetNewestData(recording::ReplyBuffer::kDefaultLimit);
    if (arrivals_) {
        arrivals_->append(arrival.bytes, arrival.discarded);
    }
    List1->addItem(ReplyLogLine(arrival.bytes, arrival.discarded));
    List1->setCurrentRow(List1->count() - 1);
    ReplyReceived = True;
}

// ---- The window as the cycle sees it ----------------------------------------

PictureSurface& frmProcess::picture1()
{
    return Picture1->surface();
}
PictureSurface& frmProcess::picture2()
{
    return Picture2->surface();
}
SocketControl& frmProcess::winsock1()
{
    return *link_;
}

QLineEdit* frmProcess::field(TargetField which) const
{
    switch (which) {
    case TargetField::RED: return RED;
    case TargetField::GREEN: return GREEN;
    case TargetField::BLUE: return BLUE;
    case TargetField::BUF: return BUF;
    }
    return RED;
}

std::string frmProcess::fieldText(TargetField which) const
{
    return field(which)->text().toStdString();
}

void frmProcess::setFieldText(TargetField which, const std::string& text)
{
    field(which)->setText(QString::fromStdString(text));
}

void frmProcess::setFieldMarked(TargetField which, bool marked)
{
    QLineEdit* target = field(which);
    if (target->property("invalid").toBool() == marked) {
        return;
    }
    target->setProperty("invalid", marked);
    QPalette palette = target->palette();
    palette.setColor(QPalette::Base, marked ? QColor(255, 190, 190)
                                            : QApplication::palette().color(QPalette::Base));
    target->setPalette(palette);
    target->setToolTip(marked ? "Not a whole number: no cycle runs until it is one" : QString());
}

void frmProcess::setDirectionText(const std::string& text)
{
    txtDirection->setText(QString::fromStdString(text));
}

void frmProcess::setTimeText(const std::string& text)
{
    txtTime->setText(QString::fromStdString(text));
}

void frmProcess::setBackColor(Rgb colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(colour.red, colour.green, colour.blue));
    setPalette(palette);
}

Rgb frmProcess::backColor() const
{
    const QColor colour = palette().color(QPalette::Window);
    return {std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue())};
}

void frmProcess::noteGrabResult(const std::string& failure)
{
    // Once per change, not once per cycle: a camera that stays down would
    // otherwise fill the terminal.
    if (failure != lastGrabFailure_ && !failure.empty()) {
        ReportError("grab", failure.c_str());
    }
    lastGrabFailure_ = failure;
}

}  // namespace zentrik
