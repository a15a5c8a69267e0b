// The window's recording: each cycle's frame and line go to the recorder,
// which writes them off the window's thread; the caption shows it.

#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <iostream>

#include "recording/CycleJson.h"
#include "recording/ReplyBuffer.h"
#include "recording/RunRecorder.h"
#include "recording/RunSettings.h"
#include "tracking/NumberText.h"
#include "tracking/RememberingLink.h"
#include "window/frmProcess.h"
#include "zentrik/BuildInfo.h"

namespace zentrik {

namespace {

// Ties a run recorder to the window. A folder can be claimed ahead of time; startRecording then
// gathers the run's settings and begins with the claimed recorder or a newly started one, and
// recordCycle hands over one record per cycle. recordCycle needs a successful startRecording
// first, which sets the recorder_ and arrivals_ it dereferences. The recorder's stop notice
// returns through a queued call that restores the plain caption.
constexpr char kCaption[] = "Zentrik";

// Notices on stderr; `stopped` is called from the recorder's thread.
recording::RunRecorder::Options RecordingOptions(std::function<void()> stopped)
{
    recording::RunRecorder::Options options;
    options.notice = [](const std::string& line) { std::cerr << "zentrik: " << line << std::endl; };
    options.stopped = std::move(stopped);
    return options;
}

}  // namespace

std::optional<frmProcess::RecordingRefused> frmProcess::claimRecording(const std::string& folder)
{
    recording::RunRecorder::Claim claim = recording::RunRecorder::claim(
        folder, RecordingOptions([this] { queueRecordingStopped(); }));
    if (!claim.recorder) {
        // The status becomes the program's exit status in main: 1 when the claim reports a silent
        // disk, 2 for any other refusal.
        return RecordingRefused{claim.line(), claim.diskSilent ? 1 : 2};
    }
    claimed_ = std::move(claim.recorder);
    return std::nullopt;
}

void frmProcess::startRecording(const std::string& folder, const std::string& source)
{
    recording::RunSettings settings;
    settings.program = "zentrik";
    settings.version = build::kVersion;
    settings.started = recording::LocalTimeNow();
    settings.source = source;
    const std::array<std::string, 4> texts = {
        fieldText(TargetField::RED), fieldText(TargetField::GREEN), fieldText(TargetField::BLUE),
        fieldText(TargetField::BUF)};
    settings.fieldTexts = texts;
    const auto red = ParseWholeNumber(texts[0]), green = ParseWholeNumber(texts[1]),
               blue = ParseWholeNumber(texts[2]), buf = ParseWholeNumber(texts[3]);
    // The numeric target is stored only when all four texts parse: "10", "20", "x", "15" assigns
    // none, though fieldTexts still keeps the texts as typed.
    if (red && green && blue && buf) {
        settings.target = modImageProcess::ScanTarget{*red, *green, *blue, *buf};
    }
    settings.exposure = txtExp->value();
    settings.gain = txtGain->value();
    settings.intervalMs = Timer1->interval();

    // A claim serves only the very folder string it was made for; with any other, it is given up
    // before a new recorder starts.
    if (claimed_ && claimed_->folder() == folder) {
        recorder_ = std::move(claimed_);
        recorder_->begin(settings);
    } else {
        claimed_.reset();
        recorder_ = recording::RunRecorder::start(
            folder, settings, RecordingOptions([this] { queueRecordingStopped(); }));
    }
    if (!recorder_) {
        return;
    }
    arrivals_ = std::make_unique<recording::ReplyBuffer>();
    // The result is discarded on purpose, so that a command sent before the recording began is not
    // credited to its first cycle.
    link_->takeSent();
    setWindowTitle(QString(kCaption) + " - recording to " + QString::fromStdString(folder));
}

bool frmProcess::recording() const
{
    return recorder_ && recorder_->recording();
}

void frmProcess::recordCycle(modImageProcess::CycleSummary summary)
{
    recording::CycleRecord record;
    record.cycle = ++cyclesRecorded_;
    record.summary = std::move(summary);
    record.text = txtDirection->text().toStdString();
    // Taking empties the link's note, so a cycle that sent nothing leaves command and sent at
    // their defaults.
    if (auto sent = link_->takeSent()) {
        record.command = std::move(sent->command);
        record.sent = sent->taken;
    }
    if (auto arrived = arrivals_->take()) {
        record.reply = std::move(arrived->bytes);
        record.replyDropped = arrived->dropped;
    }
    record.target = recording::TargetFieldsOf(*this);
    recorder_->record(record);
}

// With the window as context object, Qt drops a call still queued when the window is destroyed.
void frmProcess::queueRecordingStopped()
{
    // From the recorder's thread: the caption changes on the window's.
    QMetaObject::invokeMethod(
        this, [this] { recordingStopped(); }, Qt::QueuedConnection);
}

void frmProcess::recordingStopped()
{
    setWindowTitle(kCaption);
}

}  // namespace zentrik
