/*
 * Makes recordings for tests by drawing numbered PNG frames, running the tracker over them and
 * then copying or rewriting files. The drawn frames go to a sibling folder, apart from the
 * recording itself.
 */
#include "tests/recording/MadeRecording.h"

#include <QDir>
#include <QFile>

#include "tests/e2e/TrackProcess.h"
#include "tests/platform/camera/TestPictures.h"

namespace zentrik::testing {

QString RecordSteppingBar(const QString& folder, int frames)
{
    const QString source = folder + ".source";
    if (!QDir().mkpath(source)) {
        return "cannot make " + source;
    }
    for (int i = 1; i <= frames; ++i) {
        TestImage image = TestImage::uniform(160, 120, {110, 90, 70});
        // The remainder keeps `left` within 10 to 139, so the 20-pixel bar stays inside the 160
        // columns; frame 1 gives 33, frame 6 wraps to 18.
        const int left = 10 + (i * 23) % 130;
        for (int y = 30; y < 90; ++y) {
            for (int x = left; x < left + 20; ++x) {
                image.at(x, y) = {40, 40, 200};
            }
        }
        WritePng(source + QString("/%1.png").arg(i, 3, 10, QChar('0')), image);
    }
    e2e::TrackProcess run({"--camera", source + "/%03d.png", "--no-controller", "--target",
                           "200,40,40", "--tolerance", "40", "--interval", "0", "--record",
                           folder});
    if (!run.waitForEnd() || run.exitCode() != 0 || run.cycles().size() != frames) {
        return "the recording failed: " + run.transcript();
    }
    return {};
}

bool CopyRecording(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to)) {
        return false;
    }
    for (const QString& name : QDir(from).entryList(QDir::Files)) {
        // QFile::copy does not overwrite: a name already in `to` ends the copy with false, and
        // files copied before it stay.
        if (!QFile::copy(from + "/" + name, to + "/" + name)) {
            return false;
        }
    }
    return true;
}

bool WriteFileText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace zentrik::testing
