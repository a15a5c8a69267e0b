/*
 * Writes a run's settings as JSON, reads them back, and draws from a recording what a replay
 * needs. ReadReplaySettings tells the two formats apart by the first line: cycle lines give a
 * target for each frame, a settings object just the target to start with. Both paths check their
 * targets through TargetOf and WholeNumber. A reader that fails returns nullopt and leaves the
 * path and the cause in `error`.
 */
#include "recording/RunSettings.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "recording/JsonText.h"

namespace zentrik::recording {

namespace {

using modImageProcess::ScanTarget;

// The position ties a key to its place in `fieldTexts`, both in writing and in reading, so a new
// order here would move the texts to other fields.
constexpr const char* kFieldKeys[4] = {"RED", "GREEN", "BLUE", "BUF"};

// A JSON number that is a whole 32-bit number.
std::optional<std::int32_t> WholeNumber(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range is tested while the value is still a double, because converting one that does not
    // fit is undefined. 12.0 passes as 12; 12.5 and 2147483648 do not.
    if (number != std::floor(number) || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return std::int32_t(number);
}

// [r, g, b] and a tolerance, each a whole number; nullopt when either is
// missing, null or anything else, with `fault` set unless both were null.
std::optional<ScanTarget> TargetOf(const QJsonValue& channels, const QJsonValue& tolerance,
                                   std::string& fault)
{
    // An absent key reads as undefined, for which isNull() is false. Two nulls therefore mean that
    // there was no target, while keys left out are a fault.
    if (channels.isNull() && tolerance.isNull()) {
        return std::nullopt;
    }
    // Anything but an array becomes an empty list here, so the length checks below catch a wrong
    // type as well as a wrong count.
    const QJsonArray list = channels.toArray();
    const auto red = list.size() == 3 ? WholeNumber(list[0]) : std::nullopt;
    const auto green = list.size() == 3 ? WholeNumber(list[1]) : std::nullopt;
    const auto blue = list.size() == 3 ? WholeNumber(list[2]) : std::nullopt;
    const auto buf = WholeNumber(tolerance);
    if (!red || !green || !blue || !buf) {
        fault = "the target is not [R, G, B] with a tolerance, each a whole number";
        return std::nullopt;
    }
    return ScanTarget{*red, *green, *blue, *buf};
}

std::optional<QByteArray> ReadAll(const std::string& path, std::string& error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    return file.readAll();
}

std::optional<ReplaySettings> FromCycleLines(const QByteArray& text, const std::string& path,
                                             std::string& error)
{
    ReplaySettings settings;
    int lineNumber = 0;
    // Blank lines, such as the empty piece after the last line end, are skipped but still counted,
    // so an error names the line as an editor shows it.
    for (const QByteArray& line : text.split('\n')) {
        ++lineNumber;
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const std::string where = path + " line " + std::to_string(lineNumber);
        QJsonParseError parseError;
        const QJsonObject cycle = QJsonDocument::fromJson(line, &parseError).object();
        if (parseError.error != QJsonParseError::NoError || !cycle.contains("cycle")) {
            error = where + ": not a recorded cycle's JSON line";
            return std::nullopt;
        }
        if (!cycle["frame"].isString()) {
            continue;  // no picture, or its frame was dropped: not in the frames
        }
        std::string fault;
        const auto read = TargetOf(cycle["read_target"], cycle["read_tolerance"], fault);
        if (!read) {
            error = where + ": " +
                    (fault.empty() ? "a frame without the target it was read with" : fault);
            return std::nullopt;
        }
        // The replay starts with the target of the first cycle that has a frame, which need not be
        // the first cycle in the file.
        if (settings.perFrame.empty()) {
            settings.start = read;
        }
        // One entry for each cycle that names a frame, in file order, keeps the list in step with
        // the numbered pictures. If the second of three cycles has no frame, the list holds two
        // entries, and the third cycle's target goes with the second picture.
        settings.perFrame.push_back(*read);
    }
    if (settings.perFrame.empty()) {
        error = path + ": no cycle with a frame";
        return std::nullopt;
    }
    return settings;
}

}  // namespace

std::string RunSettingsJson(const RunSettings& settings)
{
    JsonObject json;
    json.string("program", settings.program);
    json.string("version", settings.version);
    json.string("started", settings.started);
    json.string("source", settings.source);
    // Without a target both keys are written as null, the pair that TargetOf accepts as no target.
    if (const auto& target = settings.target) {
        json.triple("target", std::array<long long, 3>{target->red, target->green, target->blue});
        json.integer("tolerance", target->tolerance);
    } else {
        json.raw("target", "null");
        json.raw("tolerance", "null");
    }
    json.integer("exposure", settings.exposure);
    json.integer("gain", settings.gain);
    json.integer("interval_ms", settings.intervalMs);
    // Without field texts the key is left out rather than set to null, and ReadRunSettings then
    // leaves `fieldTexts` unset.
    if (const auto& texts = settings.fieldTexts) {
        JsonObject fields;
        for (std::size_t i = 0; i < 4; ++i) {
            fields.string(kFieldKeys[i], (*texts)[i]);
        }
        json.raw("fields", fields.close());
    }
    return json.close();
}

std::string LocalTimeNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Qt prints a local time in ISO form without its offset. Converting it to a fixed offset first
    // keeps the same clock time and adds the offset, such as +02:00.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::optional<RunSettings> ReadRunSettings(const std::string& path, std::string& error)
{
    const auto text = ReadAll(path, error);
    if (!text) {
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = path + ": not a run's settings (a JSON object)";
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    RunSettings settings;
    // A text that is missing or is not a string is read as empty, without an error; only a faulty
    // target makes a well-formed settings object fail.
    settings.program = object["program"].toString().toStdString();
    settings.version = object["version"].toString().toStdString();
    settings.started = object["started"].toString().toStdString();
    settings.source = object["source"].toString().toStdString();
    std::string fault;
    // The result alone cannot tell a run without a target from a malformed one, so `fault`
    // decides.
    settings.target = TargetOf(object["target"], object["tolerance"], fault);
    if (!fault.empty()) {
        error = path + ": " + fault;
        return std::nullopt;
    }
    // The field's own initial value is the fallback, so a number that is missing, fractional or
    // out of range leaves the default in place.
    settings.exposure = WholeNumber(object["exposure"]).value_or(settings.exposure);
    settings.gain = WholeNumber(object["gain"]).value_or(settings.gain);
    settings.intervalMs = WholeNumber(object["interval_ms"]).value_or(settings.intervalMs);
    if (object["fields"].isObject()) {
        const QJsonObject fields = object["fields"].toObject();
        std::array<std::string, 4> texts;
        for (std::size_t i = 0; i < 4; ++i) {
            texts[i] = fields[kFieldKeys[i]].toString().toStdString();
        }
        settings.fieldTexts = texts;
    }
    return settings;
}

std::optional<ReplaySettings> ReadReplaySettings(const std::string& path, std::string& error)
{
    const auto text = ReadAll(path, error);
    if (!text) {
        return std::nullopt;
    }
    // A cycles.jsonl is lines of cycles; a run.json is one object of settings.
    const QByteArray firstLine = text->trimmed().split('\n').first();
    // A cycle's line parses by itself and has this key. The first line of an object spread over
    // several lines does not parse, and settings written on one line lack the key, so both are
    // read as settings.
    if (QJsonDocument::fromJson(firstLine).object().contains("cycle")) {
        return FromCycleLines(*text, path, error);
    }
    const std::optional<RunSettings> run = ReadRunSettings(path, error);
    if (!run) {
        return std::nullopt;
    }
    // The list for single frames stays empty here, and the start is unset too if the run had no
    // target.
    return ReplaySettings{run->target, {}};
}

}  // namespace zentrik::recording
