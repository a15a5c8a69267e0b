/*
 * Lets the user change the target colour and tolerance of a recorded run and see what each change
 * does. A change in a spin box, a picked pixel or the start settings all end in settingChanged(),
 * which asks the ReRunner for a new run; its result comes back to showReRun(), which redraws the
 * chart and the cycle on show. The timeline holds the cycle chosen: chart clicks and arrow keys
 * set the slider, and its change calls showCycle(). Settings are saved from the boxes, whether or
 * not their re-run has arrived.
 */
#include "tune/TuneWindow.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "recording/RunSettings.h"
#include "tracking/NumberText.h"
#include "tune/FrameView.h"
#include "tune/RunChartView.h"

namespace zentrik::tune {

namespace {

using modImageProcess::ScanTarget;

constexpr int kLowest = 0;
constexpr int kHighest = 255;

// The spin boxes hold 0 to 255, so a start value outside that, such as 300, is shown and run as
// the nearest end, 255.
int Clamped(std::int32_t value)
{
    return std::clamp<std::int32_t>(value, kLowest, kHighest);
}

QString TripleText(std::int64_t a, std::int64_t b, std::int64_t c)
{
    return QString("%1, %2, %3").arg(a).arg(b).arg(c);
}

// `text` as one word for a POSIX shell, quoted where it needs to be, so
// that a command shown can be pasted as it stands.
QString ShellWord(const QString& text)
{
    // Only a word made wholly of these characters goes unquoted. An empty text does not match
    // either and becomes '', which a shell still reads as a word.
    static const QRegularExpression plain("^[A-Za-z0-9_./%,:=@+-]+$");
    if (plain.match(text).hasMatch()) {
        return text;
    }
    // Nothing is special within single quotes except the quote itself, so each one closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    return "'" + QString(text).replace("'", "'\\''") + "'";
}

}  // namespace

TuneWindow::TuneWindow(RecordedRun run, std::size_t onGuiThread)
    : run_(std::move(run)),
      framePicture_(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, {0, 0, 0}),
      matchPicture_(modImageProcess::kFrameWidth, modImageProcess::kFrameHeight, {0, 0, 0})
{
    const QString part = QString::fromStdString(PartShown(run_));
    setWindowTitle("Zentrik Tune - " + QString::fromStdString(run_.folder) +
                   (part.isEmpty() ? QString() : ", " + part));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    if (!run_.gap.empty()) {
        gapText =
            new QLabel(QString("Not the whole run: %1 cycles of it, up to the missing frame. %2")
                           .arg(run_.pictures->size())
                           .arg(QString::fromStdString(run_.gap)),
                       central);
        gapText->setObjectName("gap");
        gapText->setWordWrap(true);
        gapText->setStyleSheet("QLabel { background: #fde2c2; padding: 6px; }");
        layout->addWidget(gapText);
    }
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    frameView = new FrameView(central);
    left->addWidget(frameView);
    timeline = new QSlider(Qt::Horizontal, central);
    timeline->setObjectName("timeline");
    // Numbered as the recording's frames, so that a part shows where it lies.
    const int first = int(run_.frames.first);
    // For 1000 pictures from frame 1001 the slider runs from 1001 to 2000. With no pictures the
    // range is the first number alone, not one that ends before it starts.
    timeline->setRange(first, first + std::max<int>(0, int(run_.pictures->size()) - 1));
    timeline->setToolTip("The cycle on show");
    left->addWidget(timeline);
    auto* dimming = new QCheckBox("&Dim the pixels that did not match", central);
    dimming->setChecked(true);
    connect(dimming, &QCheckBox::toggled, frameView, &FrameView::setMatchesShown);
    left->addWidget(dimming);
    cycleText = new QLabel(central);
    cycleText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    left->addWidget(cycleText);
    left->addStretch();
    top->addLayout(left);
    // Creates the spin boxes, the swatch and the save button, so it must come before the
    // connections and setSettings() below, which use them.
    top->addWidget(makeControls(), 1);
    layout->addLayout(top);

    chart_.chart()->setTitle(part);
    chartView = new RunChartView(chart_, central);
    chartView->setMinimumHeight(300);
    layout->addWidget(chartView, 1);
    setCentralWidget(central);

    // The slider counts in frame numbers and showCycle() in indices from 0, so frame 1001 of a
    // part that starts there is index 0.
    connect(timeline, &QSlider::valueChanged, this,
            [this, first](int value) { showCycle(value - first); });
    connect(frameView, &FrameView::picked, this, &TuneWindow::pick);
    // Clicks and arrow keys go through the slider, so that it, the picture and the marker stay on
    // the same cycle. The slider keeps values within its range, so an arrow at either end does
    // nothing.
    connect(chartView, &RunChartView::cycleChosen, timeline, &QSlider::setValue);
    connect(chartView, &RunChartView::stepped, this,
            [this](int by) { timeline->setValue(timeline->value() + by); });
    connect(save, &QPushButton::clicked, this, &TuneWindow::askAndSave);

    // Must exist before setSettings() below, which makes the first request. The callback writes to
    // statusText, which is created after this but before that request.
    reRunner_ = std::make_unique<ReRunner>(
        run_.pictures, [this](const ReRun& reRun) { showReRun(reRun); }, onGuiThread);
    statusText = new QLabel;
    statusText->setObjectName("status");
    statusText->setWordWrap(true);
    statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(statusText, 1);
    if (!run_.note.empty()) {
        statusText->setText(QString::fromStdString(run_.note));
    }
    if (!part.isEmpty()) {
        // Stays while the re-runs' messages come and go.
        partText = new QLabel(
            run_.cut.empty() ? part : part + " (as many as fit in memory; --frames opens others)");
        partText->setToolTip(QString::fromStdString(run_.cut));
        statusBar()->addPermanentWidget(partText);
    }
    // Comes last, since it starts the first re-run and so needs all the widgets and the ReRunner.
    setSettings(run_.start);
}

TuneWindow::~TuneWindow()
{
    reRunner_.reset();  // its thread may still deliver to this window
}

QSpinBox* TuneWindow::addSetting(QGridLayout* grid, int row, const QString& label)
{
    auto* name = new QLabel(label);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(kLowest, kHighest);
    auto* box = new QSpinBox;
    box->setRange(kLowest, kHighest);
    box->setObjectName(label.toLower().remove(':'));
    name->setBuddy(box);
    grid->addWidget(name, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(box, row, 2);
    // The slider follows the box and the box the slider; the box alone
    // starts a re-run, so a slider's move starts one.
    connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
    // The two connections do not go round for ever: setValue() emits valueChanged only when the
    // value differs, so the second call back is silent.
    connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
    connect(box, &QSpinBox::valueChanged, this, &TuneWindow::settingChanged);
    return box;
}

QWidget* TuneWindow::makeControls()
{
    auto* controls = new QWidget;
    auto* column = new QVBoxLayout(controls);

    auto* colour = new QGroupBox("Target colour");
    auto* colourGrid = new QGridLayout(colour);
    red = addSetting(colourGrid, 0, "&Red:");
    green = addSetting(colourGrid, 1, "&Green:");
    blue = addSetting(colourGrid, 2, "&Blue:");
    swatch = new QLabel;
    swatch->setObjectName("swatch");
    swatch->setMinimumSize(64, 64);
    swatch->setFrameShape(QFrame::Box);
    swatch->setAutoFillBackground(true);
    swatch->setToolTip("The target colour the first cycle starts from");
    colourGrid->addWidget(swatch, 0, 3, 3, 1);
    auto* hint = new QLabel("Click the frame to take a pixel's colour.");
    hint->setWordWrap(true);
    colourGrid->addWidget(hint, 3, 0, 1, 4);
    colourGrid->setColumnStretch(1, 1);
    column->addWidget(colour);

    auto* within = new QGroupBox("Tolerance (+/- per channel)");
    auto* withinGrid = new QGridLayout(within);
    tolerance = addSetting(withinGrid, 0, "&Tolerance:");
    withinGrid->setColumnStretch(1, 1);
    column->addWidget(within);

    auto* note = new QLabel(
        "Every change re-runs the whole recording from its first frame, with the target "
        "following the matches as it does in a run.");
    note->setWordWrap(true);
    column->addWidget(note);
    save = new QPushButton("&Save settings...");
    save->setToolTip("Save the target and tolerance as a run.json for zentrik-track --settings");
    column->addWidget(save, 0, Qt::AlignLeft);
    column->addStretch();
    return controls;
}

ScanTarget TuneWindow::settings() const
{
    return {red->value(), green->value(), blue->value(), tolerance->value()};
}

// Sets all four boxes as one change. Without quiet_, each box that changed would ask for a re-run
// with a mix of old and new values.
void TuneWindow::setSettings(const ScanTarget& settings)
{
    quiet_ = true;
    red->setValue(Clamped(settings.red));
    green->setValue(Clamped(settings.green));
    blue->setValue(Clamped(settings.blue));
    tolerance->setValue(Clamped(settings.tolerance));
    quiet_ = false;
    // Called outright, so a re-run is asked for even when no box changed, as at the start when the
    // settings are all 0, the boxes' first value.
    settingChanged();
}

void TuneWindow::settingChanged()
{
    if (quiet_) {
        return;
    }
    QPalette palette = swatch->palette();
    // The swatch shows the new colour at once; the chart and the frame follow when the re-run is
    // delivered.
    palette.setColor(QPalette::Window, QColor(red->value(), green->value(), blue->value()));
    swatch->setPalette(palette);
    reRunner_->request(settings());
}

void TuneWindow::showReRun(const ReRun& reRun)
{
    // Kept before showCycle() is called, which reads the cycles from here.
    shown_ = reRun;
    chart_.show(*reRun.cycles, run_.frames.first);
    // The timeline is left where it was, so the same frame is seen under the new settings.
    showCycle(timeline->value() - timeline->minimum());
    statusText->setText(QString("%1 frames re-run in %2 ms%3")
                            .arg(reRun.cycles->size())
                            .arg(reRun.milliseconds, 0, 'f', 1)
                            .arg(reRunner_->inBackground() ? " (on a thread of its own)" : ""));
    // Emitted last, when the chart, the frame and the status already show this re-run.
    emit reRunShown();
}

// The re-run keeps only each cycle's settings and decision, so the pictures and the vote grid are
// made again here for the one cycle on show, from its frame and the target it scanned with.
void TuneWindow::showCycle(int index)
{
    // Before the first re-run arrives there is nothing to show, though the slider can already
    // move.
    if (!shown_ || index < 0 || std::size_t(index) >= shown_->cycles->size()) {
        return;
    }
    const modImageProcess::ReplayedCycle& cycle = (*shown_->cycles)[std::size_t(index)];
    const std::vector<std::uint8_t>& picture = (*run_.pictures)[std::size_t(index)];
    // The two pictures and the grid are reused from cycle to cycle, so what the last one left must
    // be cleared first.
    framePicture_.clear();
    matchPicture_.clear();
    modImageProcess::ClearVoteGrid(grid_);
    const modImageProcess::FrameDecision decision = modImageProcess::DecideOnFrame(
        picture, std::int32_t(picture.size() - 1), cycle.read, framePicture_, matchPicture_, grid_);

    frameView->showCycle(recording::CyclePictureOf(framePicture_, matchPicture_, decision, grid_));
    chart_.mark(int(run_.frames.first) + index);

    const char* command = modImageProcess::DirectionCommand(decision.direction);
    // The second number is that of the last cycle, not a count: 1000 cycles from 1001 read "Cycle
    // 1001 of 2000". A direction without a command is shown without the brackets.
    cycleText->setText(
        QString("Cycle %1 of %2: %3%4\n%5 matches, mean %6\nscanned with %7 +/- %8, target then %9")
            .arg(run_.frames.first + std::size_t(index))
            .arg(run_.frames.first + shown_->cycles->size() - 1)
            .arg(QString::fromStdString(modImageProcess::DirectionText(decision.direction)))
            .arg(command ? QString(" (%1)").arg(command) : QString())
            .arg(decision.matches)
            .arg(TripleText(decision.mean.red, decision.mean.green, decision.mean.blue))
            .arg(TripleText(cycle.read.red, cycle.read.green, cycle.read.blue))
            .arg(cycle.read.tolerance)
            .arg(TripleText(decision.next.red, decision.next.green, decision.next.blue)));
}

void TuneWindow::pick(int x, int y)
{
    // Reads the frame that showCycle() drew last. A negative value stands for no colour at that
    // place, and the settings are then left alone.
    const std::int32_t packed = framePicture_.colourAt(x, y);
    if (packed < 0) {
        return;
    }
    // Starts from the present settings so that the tolerance is kept. The colour is packed with
    // red in the lowest byte: 0x3C14DC gives red 220, green 20 and blue 60.
    ScanTarget picked = settings();
    picked.red = packed & 0xFF;
    picked.green = (packed >> 8) & 0xFF;
    picked.blue = (packed >> 16) & 0xFF;
    setSettings(picked);
}

std::string TuneWindow::saveSettings(const QString& path) const
{
    // Starts from the recording's run.json when it was read, so that its other settings are
    // carried into the new file.
    recording::RunSettings saved = run_.settings.value_or(recording::RunSettings{});
    saved.target = settings();
    // The settings may also hold the four values as text; these are rewritten so that they agree
    // with the new target.
    if (saved.fieldTexts) {
        const ScanTarget now = settings();
        *saved.fieldTexts = {DecimalText(now.red), DecimalText(now.green), DecimalText(now.blue),
                             DecimalText(now.tolerance)};
    }
    QSaveFile file(path);
    const QByteArray text = QByteArray::fromStdString(recording::RunSettingsJson(saved) + "\n");
    // The tests run in this order and stop at the first failure, so a short write is never
    // committed and a file already at `path` stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return "cannot write " + path.toStdString() + ": " + file.errorString().toStdString();
    }
    return {};
}

void TuneWindow::askAndSave()
{
    // The name differs from run.json, so accepting the suggestion does not replace the recording's
    // own settings.
    const QString suggested =
        QString::fromStdString((std::filesystem::path(run_.folder) / "run-tuned.json").string());
    const QString path =
        QFileDialog::getSaveFileName(this, "Save the settings", suggested, "Run settings (*.json)");
    // The path is empty when the dialog was cancelled.
    if (!path.isEmpty()) {
        saveSettingsAndSay(path);
    }
}

void TuneWindow::saveSettingsAndSay(const QString& path)
{
    if (const std::string problem = saveSettings(path); !problem.empty()) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(problem));
        return;
    }
    const QString settings = ShellWord(path);
    // The folder and the pattern are quoted as one word: for the folder "my run" the camera
    // argument is 'my run/%06d.png'.
    statusText->setText("Saved " + path + ". Replay with: zentrik-track --camera " +
                        ShellWord(QString::fromStdString(run_.folder) + "/%06d.png") +
                        " --no-controller --settings " + settings +
                        "; steer with: zentrik --settings " + settings);
}

}  // namespace zentrik::tune
