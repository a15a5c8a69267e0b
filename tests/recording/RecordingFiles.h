#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

namespace zentrik::testing {

// A recording's cycles.jsonl, one object per line; a line that is not a
// JSON object fails the test that reads it (qFatal).
QList<QJsonObject> RecordedLines(const QString& folder);

// A recording's frames as a replay reads them, FOLDER/%06d.png through the
// camera control and the grab, each as GrabFrame leaves it (size + 1 bytes).
std::vector<std::vector<std::uint8_t>> RecordedFrames(const QString& folder);

// The frame files in the folder, and any file a write left half done.
QStringList FrameFiles(const QString& folder);
QStringList PartFiles(const QString& folder);

// A file of the user's, and what a file holds (empty when it cannot be read).
bool WriteBytes(const QString& path, const QByteArray& bytes);
QByteArray ReadBytes(const QString& path);

}  // namespace zentrik::testing
