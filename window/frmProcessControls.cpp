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

}  // namespace

void frmProcess::createControls()
{
    setWindowTitle("Zentrik");
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    setBackColor(kLightGreen);

    const Rgb face = FaceColour();
    Picture1 =
        new PictureBox(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, face, this);
    Picture1->move(0, 0);
    Picture2 =
        new PictureBox(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, face, this);
    Picture2->move(0, 128);

    if (QuickCam) {
        QuickCam->setParent(this);
    } else {
        QuickCam = new QWidget(this);  // holds the camera's place when it has no view
    }
    QuickCam->setGeometry(168, 0, 168, 148);

    cmdBegin = new QPushButton("Begin Work", this);
    cmdBegin->setGeometry(168, 256, 81, 41);
    cmdTimer = new WrappingButton("Begin Timer", this);
    cmdTimer->setGeometry(168, 296, 41, 41);
    cmdNoTimer = new WrappingButton("End Timer", this);
    cmdNoTimer->setGeometry(208, 296, 41, 41);
    cmdReCon = new QPushButton("Re-Connect", this);
    cmdReCon->setGeometry(168, 336, 81, 41);

    List1 = new QListWidget(this);
    List1->setGeometry(496, 0, 177, 238);
    // A flood of data arriving as a few huge lines must not have them laid
    // out in full, to size the list or to draw it.
    List1->setUniformItemSizes(true);
    List1->setItemDelegate(new ReplyLogDelegate(List1));

    Frame3 = MakeFrame(this, "Information", {0, 264, 161, 129});
    Label7 = MakeLabel(Frame3, "Direction:", {16, 24, 121, 25});
    Label7->setFont(SansSerif(12));
    txtDirection = MakeField(Frame3, "", {16, 48, 121, 25});
    Label8 = MakeLabel(Frame3, "Elapsed Time:", {16, 72, 121, 25});
    Label8->setFont(SansSerif(12));
    txtTime = MakeField(Frame3, "", {16, 96, 121, 25});

    Frame2 = MakeFrame(this, "RGB Data", {256, 248, 265, 73});
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    Label1 = MakeLabel(Frame2, "Red:", {16, 16, 49, 17}, centred);
    Label2 = MakeLabel(Frame2, "Green:", {72, 16, 49, 17}, centred);
    Label3 = MakeLabel(Frame2, "Blue:", {128, 16, 49, 17}, centred);
    Label4 = MakeLabel(Frame2, "+ / --", {184, 16, 49, 17}, centred);
    RED = MakeField(Frame2, "0", {16, 32, 49, 25});
    GREEN = MakeField(Frame2, "0", {72, 32, 49, 25});
    BLUE = MakeField(Frame2, "0", {128, 32, 49, 25});
    BUF = MakeField(Frame2, "15", {184, 32, 49, 25});
    for (QLineEdit* target : {RED, GREEN, BLUE, BUF}) {
        target->setAlignment(Qt::AlignCenter);
        target->setFont(SansSerif(12));
    }

    Frame1 = MakeFrame(this, "Video Controls", {256, 320, 265, 81});
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    Label6 = MakeLabel(Frame1, "GAIN:", {8, 24, 49, 17}, right);
    Label6->setFont(SansSerif(9.75));
    txtGain = MakeSlider(Frame1, {56, 24, 193, 17});
    Label5 = MakeLabel(Frame1, "EXP:", {16, 48, 41, 17}, right);
    Label5->setFont(SansSerif(9.75));
    txtExp = MakeSlider(Frame1, {56, 48, 193, 17});

    Timer1 = new QTimer(this);
    Timer1->setInterval(800);
    Winsock1 = new QtSocketControl(this);

    const std::pair<QObject*, const char*> names[] = {
        {Picture1, "Picture1"}, {Picture2, "Picture2"},
        {QuickCam, "QuickCam"}, {cmdBegin, "cmdBegin"},
        {cmdTimer, "cmdTimer"}, {cmdNoTimer, "cmdNoTimer"},
        {cmdReCon, "cmdReCon"}, {List1, "List1"},
        {Frame1, "Frame1"},     {Frame2, "Frame2"},
        {Frame3, "Frame3"},     {Label1, "Label1"},
        {Label2, "Label2"},     {Label3, "Label3"},
        {Label4, "Label4"},     {Label5, "Label5"},
        {Label6, "Label6"},     {Label7, "Label7"},
        {Label8, "Label8"},     {txtDirection, "txtDirection"},
        {txtTime, "txtTime"},   {RED, "RED"},
        {GREEN, "GREEN"},       {BLUE, "BLUE"},
        {BUF, "BUF"},           {txtGain, "txtGain"},
        {txtExp, "txtExp"},     {Timer1, "Timer1"},
        {Winsock1, "Winsock1"}};
    for (const auto& [control, name] : names) {
        control->setObjectName(name);
    }

    // The keyboard focus order; labels and frames never take the focus.
    QuickCam->setFocusPolicy(Qt::NoFocus);
    QWidget* const order[] = {cmdBegin, Picture2, Picture1, cmdTimer, cmdNoTimer,
                              cmdReCon, List1,    txtGain,  txtExp,   RED,
                              GREEN,    BLUE,     BUF,      txtTime,  txtDirection};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

}  // namespace zentrik
