#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tracking/CycleWindow.h"
#include "tracking/modImageProcess.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QTimer;

namespace zentrik {

class CameraControl;
class PictureBox;
namespace recording {
class ReplyBuffer;
class RunRecorder;
}  // namespace recording
class QtSocketControl;
class RememberingLink;

// The program's one window: the grabbed frame and its matches, the camera's
// own view, the target colour and tolerance, the exposure and gain sliders,
// the read-outs, the reply log and the commands. Its background colour shows
// the link's state and the last decision.
//
// Everything runs on its thread, inside its event handlers; the only place a
// handler runs in the middle of another is the wait for the robot's reply.
// Every handler reports an error that ends it as one line on stderr and the
// program goes on.
class frmProcess final : public QWidget, public CycleWindow {
    Q_OBJECT

public:
    struct Options {
        std::int32_t controllerPort = modImageProcess::kRobotPort;
        // The host prompt; the real input box when empty.
        modImageProcess::InputBox inputBox;
        // The screen's width in pixels; the window's screen when empty.
        std::function<int()> screenWidth;
    };

    enum class LoadResult { Ready, NoCamera, Failed };

    // The camera control lives as long as the window. Its live view (may be
    // null) becomes the window's: it is placed where the camera's picture
    // belongs and goes with the window.
    frmProcess(CameraControl& camera, QWidget* cameraView, Options options);
    frmProcess(CameraControl& camera, QWidget* cameraView);
    ~frmProcess() override;

    // Start-up, run once before the window is first shown: the camera, the
    // host prompt and the link, exposure and gain, red, the placement. With
    // NoCamera the message box has been shown; with Failed the cause went to
    // stderr. Either way the program should end.
    LoadResult Form_Load();

    // Returns once data has arrived on the link since the wait began.
    // Throws LinkDown, naming the command, when the controller hangs up or
    // the link fails meanwhile: then no reply can ever come. Throws
    // CycleAborted, saying why, when the window closes or an inner wait has
    // reported the lost link.
    void WaitCMD() override;
    // Handles the window's events for `seconds`; at once for 0 or less.
    void sleeper(float seconds);

    // Why a folder cannot take the recording: the line to say after the
    // program's name, and the exit status (2 for the folder, 1 for a disk
    // that does not answer).
    struct RecordingRefused {
        std::string line;
        int exitStatus;
    };
    // Claims `folder` for the recording --record asks for, before the
    // camera opens (RunRecorder::claim); startRecording() then uses it.
    std::optional<RecordingRefused> claimRecording(const std::string& folder);
    // From now on every cycle is recorded into `folder` (the frames, their
    // lines, and run.json with the fields as they are now, `source` naming
    // the camera), and the caption says so until the recording stops. A
    // folder that was not claimed and cannot take it is said on stderr, and
    // nothing changes.
    void startRecording(const std::string& folder, const std::string& source);
    bool recording() const;

    Rgb backColor() const;

    // CycleWindow
    PictureSurface& picture1() override;
    PictureSurface& picture2() override;
    CameraControl& quickCam() override { return camera_; }
    SocketControl& winsock1() override;
    std::string fieldText(TargetField field) const override;
    void setFieldText(TargetField field, const std::string& text) override;
    void setFieldMarked(TargetField field, bool marked) override;
    void setDirectionText(const std::string& text) override;
    void setTimeText(const std::string& text) override;
    void setBackColor(Rgb colour) override;
    void noteGrabResult(const std::string& failure) override;

    // The window's flags, 16-bit booleans: False = 0, True = -1.
    static constexpr std::int16_t False = 0;
    static constexpr std::int16_t True = -1;
    std::int16_t ReplyReceived = False;
    std::int16_t TimerStopped = False;

    // The controls.
    PictureBox* Picture1 = nullptr;
    PictureBox* Picture2 = nullptr;
    QWidget* QuickCam = nullptr;
    QPushButton* cmdBegin = nullptr;
    QPushButton* cmdTimer = nullptr;
    QPushButton* cmdNoTimer = nullptr;
    QPushButton* cmdReCon = nullptr;
    QListWidget* List1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* txtDirection = nullptr;
    QLineEdit* txtTime = nullptr;
    QLineEdit* RED = nullptr;
    QLineEdit* GREEN = nullptr;
    QLineEdit* BLUE = nullptr;
    QLineEdit* BUF = nullptr;
    QSlider* txtGain = nullptr;
    QSlider* txtExp = nullptr;
    QTimer* Timer1 = nullptr;
    QtSocketControl* Winsock1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void connectHandlers();
    QLineEdit* field(TargetField which) const;
    void placeOnScreen();
    int screenWidth() const;

    // Event handlers.
    void cmdBegin_Click();
    void cmdTimer_Click();
    void cmdNoTimer_Click();
    void cmdTimer_KeyDown(int keyCode);
    void cmdReCon_Click();
    void Timer1_Timer();
    void Picture1_MouseDown(float x, float y);
    void Winsock1_Connect();
    void Winsock1_DataArrival(std::int32_t bytesTotal);
    // The controller hung up or the link failed: `cause` ends the running
    // waits, or, with none running, `betweenCycles` goes to stderr.
    void Winsock1_Lost(const std::string& cause, const std::string& betweenCycles);
    void txtExp_Change();
    void txtExp_Scroll();
    void txtGain_Change();
    void txtGain_Scroll();

    void ProcessFrame();
    void recordCycle(modImageProcess::CycleSummary summary);
    void queueRecordingStopped();
    void recordingStopped();

    // Runs a handler's body; an error that ends it goes to stderr as one line
    // naming `operation`, and a cycle unwound by the window's closing ends
    // quietly.
    template <typename Body>
    void handle(const char* operation, Body&& body);

    CameraControl& camera_;
    Options options_;
    std::unique_ptr<RememberingLink> link_;  // Winsock1 as the cycle sends on it
    bool closing_ = false;
    int waitsRunning_ = 0;
    struct LinkLoss {
        std::string cause;
        bool reported = false;  // by the innermost wait; the others unwind quietly
    };
    std::optional<LinkLoss> linkLostDuringWait_;
    std::string lastGrabFailure_;

    // While recording: the recorder, the cycles recorded, and what the
    // controller sent since the last recorded cycle.
    std::unique_ptr<recording::RunRecorder> recorder_;
    std::unique_ptr<recording::RunRecorder> claimed_;  // not yet begun
    long long cyclesRecorded_ = 0;
    std::unique_ptr<recording::ReplyBuffer> arrivals_;
};

}  // namespace zentrik
