/*
 * Reads a recording back for the tests to compare, its cycle lines as JSON and its frames through
 * the tracker's own camera and grab code. Unreadable lines or frames abort through qFatal, while a
 * camera that does not start gives an empty list.
 */
#include "tests/recording/RecordingFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "camera/modLogitech.h"
#include "platform/camera/OpenCvCameraControl.h"
#include "tracking/modImageProcess.h"

namespace zentrik::testing {

QList<QJsonObject> RecordedLines(const QString& folder)
{
    QFile file(folder + "/cycles.jsonl");
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s/cycles.jsonl", qPrintable(folder));
    }
    QList<QJsonObject> lines;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A newline after the last object leaves an empty last piece, which is no record.
        if (line.isEmpty()) {
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            qFatal("not a JSON object in %s/cycles.jsonl: %s", qPrintable(folder), line.data());
        }
        lines << document.object();
    }
    return lines;
}

std::vector<std::vector<std::uint8_t>> RecordedFrames(const QString& folder)
{
    OpenCvCameraControl camera(CameraSource::parse((folder + "/%06d.png").toStdString()));
    camera.setNotice([](const std::string&) {});
    std::vector<std::vector<std::uint8_t>> frames;
    if (!modLogitech::StartCamera(camera)) {
        return frames;
    }
    for (;;) {
        std::vector<std::uint8_t> frame;
        std::int32_t size = 0;
        modImageProcess::GrabFailure failure;
        if (!modImageProcess::GrabFrame(camera, frame, size, &failure)) {
            // Running out of numbered files is the normal end of the loop; another grab failure
            // must not pass for a shorter recording.
            if (!failure.sourceEnded) {
                qFatal("a recorded frame cannot be read: %s", failure.cause.c_str());
            }
            return frames;
        }
        frames.push_back(std::move(frame));
    }
}

QStringList FrameFiles(const QString& folder)
{
    // Sorting by name gives frame order because the numbers are zero-padded: 000002.png comes
    // before 000010.png.
    return QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name);
}

QStringList PartFiles(const QString& folder)
{
    return QDir(folder).entryList({"*.part"}, QDir::Files, QDir::Name);
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // An empty file and one that cannot be opened give the same result here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace zentrik::testing
