#pragma once

#include <QString>

namespace zentrik::testing {

// Records, with zentrik-track --record and no controller, a run over
// `frames` frames the test writes (a red bar stepping across a grey-blue
// ground) into `folder`: a recording as the program makes it, numbered
// frames, cycles.jsonl and run.json. Empty, or what went wrong.
QString RecordSteppingBar(const QString& folder, int frames);

// Copies the files of the recording in `from` into the new folder `to`.
bool CopyRecording(const QString& from, const QString& to);

// Writes `text` as the whole of `path`; false when it cannot.
bool WriteFileText(const QString& path, const QByteArray& text);

}  // namespace zentrik::testing
