#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <QMainWindow>

#include "tracking/PictureSurface.h"
#include "tracking/VoteGrid.h"
#include "tune/ReRunner.h"
#include "tune/RecordedRun.h"
#include "tune/RunChart.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

namespace zentrik::tune {

class FrameView;
class RunChartView;

// The tuner's window over one recording: the frame of the cycle on the
// timeline with its matches and band counts, the target colour (with a
// swatch, and a click on the frame to pick) and the tolerance as spin boxes
// and sliders, and the chart of the whole run (a click on it, or the arrow
// keys, shows that cycle's frame). Every change of the colour or
// the tolerance re-runs the recording from its first frame, and the chart
// and the frame show the outcome; there is nothing to press.
class TuneWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit TuneWindow(RecordedRun run, std::size_t onGuiThread = ReRunner::kOnGuiThreadFrames);
    ~TuneWindow() override;

    // The settings now shown, as the target and tolerance a cycle reads.
    modImageProcess::ScanTarget settings() const;
    // Shows these settings, and re-runs once.
    void setSettings(const modImageProcess::ScanTarget& settings);

    // The recording's run.json with the target and tolerance now shown, for
    // zentrik-track --settings; empty on success, else the cause.
    std::string saveSettings(const QString& path) const;
    // Saves them as Save settings does once a file is chosen: the status
    // line then says how to replay and how to steer with them, a failure
    // in a message box.
    void saveSettingsAndSay(const QString& path);

    // The re-run now on show; none before the first is in.
    const std::optional<ReRun>& shown() const { return shown_; }
    const RunChart& chart() const { return chart_; }

    QSlider* timeline = nullptr;
    QSpinBox* red = nullptr;
    QSpinBox* green = nullptr;
    QSpinBox* blue = nullptr;
    QSpinBox* tolerance = nullptr;
    FrameView* frameView = nullptr;
    QLabel* swatch = nullptr;
    QLabel* cycleText = nullptr;
    // Says the run on show is not the whole recording; none when it is.
    QLabel* gapText = nullptr;
    // Which frames are open, when not all of the recording's are.
    QLabel* partText = nullptr;
    QPushButton* save = nullptr;
    RunChartView* chartView = nullptr;
    // The status line: it wraps, so that a saved run's commands show whole.
    QLabel* statusText = nullptr;

signals:
    // A re-run's outcome is on show.
    void reRunShown();

private:
    QWidget* makeControls();
    QSpinBox* addSetting(QGridLayout* grid, int row, const QString& label);
    void settingChanged();
    void showReRun(const ReRun& reRun);
    void showCycle(int index);
    void pick(int x, int y);
    void askAndSave();

    const RecordedRun run_;
    RunChart chart_;
    std::unique_ptr<ReRunner> reRunner_;
    std::optional<ReRun> shown_;
    bool quiet_ = false;  // while several settings change as one

    // The shown cycle's pictures and grid, as its cycle drew them.
    PictureSurface framePicture_;
    PictureSurface matchPicture_;
    VoteGrid grid_;
};

}  // namespace zentrik::tune
