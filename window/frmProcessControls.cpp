// The window's controls, their places and initial settings. Places and sizes
// are the layout's twips divided by 15: pixels at the usual 96 dpi.

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTimer>

#include "platform/qt/QtSocketControl.h"
#include "window/CopiedScrollBar.h"
#include "window/PictureBox.h"
#include "window/ReplyLogDelegate.h"
#include "window/WrappingButton.h"
#include "window/frmProcess.h"

namespace zentrik {

namespace {

constexpr int kClientWidth = 672;
constexpr int kClientHeight = 404;

// The sliders share one setting: positions 0 to 255, starting in the middle.
constexpr int kSliderMinimum = 0;
constexpr int kSliderMaximum = 255;
constexpr int kSliderStart = 128;
constexpr int kSliderPage = 16;

QFont SansSerif(double points)
{
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans", "Liberation Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    return font;
}

Rgb FaceColour()
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    return {std::uint8_t(face.red()), std::uint8_t(face.green()), std::uint8_t(face.blue())};
}

// A frame paints its own face, so the window's status colour does not show
// through it, and its labels show that face.
QGroupBox* MakeFrame(QWidget* parent, const QString& caption, QRect place)
{
    auto* frame = new QGroupBox(caption, parent);
    frame->setGeometry(place);
    frame->setFont(SansSerif(9.75));
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);
    return frame;
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, QRect place,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop)
{
    auto* label = new QLabel(caption, parent);
    label->setGeometry(place);
    label->setAlignment(alignment);
    return label;
}

QLineEdit* MakeField(QWidget* parent, const QString& text, QRect place)
{
    auto* field = new QLineEdit(text, parent);
    field->setGeometry(place);
    return field;
}

QSlider* MakeSlider(QWidget* parent, QRect place)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setGeometry(place);
    slider->setRange(kSliderMinimum, kSliderMaximum);
    slider->setValue(kSliderStart);
    slider->setSingleStep(1);
    slider->setPageStep(kSliderPage);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(kSliderPage);
    // Change comes once a drag ends; while it lasts each move is a Scroll.
    slider->setTracking(false);
    return slider;
}

// The frame and its matches down the left edge; the camera's own view, or a
// blank in its place, beside them.
void PlacePictures(frmProcess& window)
{
    const Rgb face = FaceColour();
    window.Picture1 =
        new PictureBox(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, face, &window);
    window.Picture1->move(0, 0);
    window.Picture2 =
        new PictureBox(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, face, &window);
    window.Picture2->move(0, 128);

    if (window.QuickCam) {
        window.QuickCam->setParent(&window);
    } else {
        window.QuickCam = new QWidget(&window);  // holds the camera's place when it has no view
    }
    window.QuickCam->setGeometry(168, 0, 168, 148);
}

void PlaceCommands(frmProcess& window)
{
    window.cmdBegin = new QPushButton("Begin Work", &window);
    window.cmdBegin->setGeometry(168, 256, 81, 41);
    window.cmdTimer = new WrappingButton("Begin Timer", &window);
    window.cmdTimer->setGeometry(168, 296, 41, 41);
    window.cmdNoTimer = new WrappingButton("End Timer", &window);
    window.cmdNoTimer->setGeometry(208, 296, 41, 41);
    window.cmdReCon = new QPushButton("Re-Connect", &window);
    window.cmdReCon->setGeometry(168, 336, 81, 41);
}

void PlaceReplyLog(frmProcess& window)
{
    window.List1 = new QListWidget(&window);
    window.List1->setGeometry(496, 0, 177, 238);
    // A flood of data arriving as a few huge lines must not have them laid
    // out in full, to size the list or to draw it.
    window.List1->setUniformItemSizes(true);
    window.List1->setItemDelegate(new ReplyLogDelegate(window.List1));
    window.List1->setVerticalScrollBar(new CopiedScrollBar(Qt::Vertical, window.List1));
    window.List1->setHorizontalScrollBar(new CopiedScrollBar(Qt::Horizontal, window.List1));
}

// The read-outs of the last cycle: its direction and its time.
void PlaceInformation(frmProcess& window)
{
    window.Frame3 = MakeFrame(&window, "Information", {0, 264, 161, 129});
    window.Label7 = MakeLabel(window.Frame3, "Direction:", {16, 24, 121, 25});
    window.Label7->setFont(SansSerif(12));
    window.txtDirection = MakeField(window.Frame3, "", {16, 48, 121, 25});
    window.Label8 = MakeLabel(window.Frame3, "Elapsed Time:", {16, 72, 121, 25});
    window.Label8->setFont(SansSerif(12));
    window.txtTime = MakeField(window.Frame3, "", {16, 96, 121, 25});
}

// The target colour, one field per channel, and the tolerance.
void PlaceTargetFields(frmProcess& window)
{
    window.Frame2 = MakeFrame(&window, "RGB Data", {256, 248, 265, 73});
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    window.Label1 = MakeLabel(window.Frame2, "Red:", {16, 16, 49, 17}, centred);
    window.Label2 = MakeLabel(window.Frame2, "Green:", {72, 16, 49, 17}, centred);
    window.Label3 = MakeLabel(window.Frame2, "Blue:", {128, 16, 49, 17}, centred);
    window.Label4 = MakeLabel(window.Frame2, "+ / --", {184, 16, 49, 17}, centred);
    window.RED = MakeField(window.Frame2, "0", {16, 32, 49, 25});
    window.GREEN = MakeField(window.Frame2, "0", {72, 32, 49, 25});
    window.BLUE = MakeField(window.Frame2, "0", {128, 32, 49, 25});
    window.BUF = MakeField(window.Frame2, "15", {184, 32, 49, 25});
    for (QLineEdit* target : {window.RED, window.GREEN, window.BLUE, window.BUF}) {
        target->setAlignment(Qt::AlignCenter);
        target->setFont(SansSerif(12));
    }
}

// The camera's gain and exposure sliders.
void PlaceVideoControls(frmProcess& window)
{
    window.Frame1 = MakeFrame(&window, "Video Controls", {256, 320, 265, 81});
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    window.Label6 = MakeLabel(window.Frame1, "GAIN:", {8, 24, 49, 17}, right);
    window.Label6->setFont(SansSerif(9.75));
    window.txtGain = MakeSlider(window.Frame1, {56, 24, 193, 17});
    window.Label5 = MakeLabel(window.Frame1, "EXP:", {16, 48, 41, 17}, right);
    window.Label5->setFont(SansSerif(9.75));
    window.txtExp = MakeSlider(window.Frame1, {56, 48, 193, 17});
}

// Each control's object name is its name in the code.
void NameControls(frmProcess& w)
{
    const std::pair<QObject*, const char*> names[] = {
        {w.Picture1, "Picture1"}, {w.Picture2, "Picture2"},
        {w.QuickCam, "QuickCam"}, {w.cmdBegin, "cmdBegin"},
        {w.cmdTimer, "cmdTimer"}, {w.cmdNoTimer, "cmdNoTimer"},
        {w.cmdReCon, "cmdReCon"}, {w.List1, "List1"},
        {w.Frame1, "Frame1"},     {w.Frame2, "Frame2"},
        {w.Frame3, "Frame3"},     {w.Label1, "Label1"},
        {w.Label2, "Label2"},     {w.Label3, "Label3"},
        {w.Label4, "Label4"},     {w.Label5, "Label5"},
        {w.Label6, "Label6"},     {w.Label7, "Label7"},
        {w.Label8, "Label8"},     {w.txtDirection, "txtDirection"},
        {w.txtTime, "txtTime"},   {w.RED, "RED"},
        {w.GREEN, "GREEN"},       {w.BLUE, "BLUE"},
        {w.BUF, "BUF"},           {w.txtGain, "txtGain"},
        {w.txtExp, "txtExp"},     {w.Timer1, "Timer1"},
        {w.Winsock1, "Winsock1"}};
    for (const auto& [control, name] : names) {
        control->setObjectName(name);
    }
}

// The keyboard focus order; labels and frames never take the focus.
void SetFocusOrder(frmProcess& w)
{
    w.QuickCam->setFocusPolicy(Qt::NoFocus);
    QWidget* const order[] = {w.cmdBegin, w.Picture2, w.Picture1, w.cmdTimer, w.cmdNoTimer,
                              w.cmdReCon, w.List1,    w.txtGain,  w.txtExp,   w.RED,
                              w.GREEN,    w.BLUE,     w.BUF,      w.txtTime,  w.txtDirection};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

}  // namespace

void frmProcess::createControls()
{
    setWindowTitle("Zentrik");
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    setBackColor(kLightGreen);

    PlacePictures(*this);
    PlaceCommands(*this);
    PlaceReplyLog(*this);
    PlaceInformation(*this);
    PlaceTargetFields(*this);
    PlaceVideoControls(*this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(800);
    Winsock1 = new QtSocketControl(this);

    NameControls(*this);
    SetFocusOrder(*this);
}

}  // namespace zentrik
