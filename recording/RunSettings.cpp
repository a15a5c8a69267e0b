#include "recording/RunSettings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <limits>

#include "recording/JsonText.h"
#include "recording/SettingsFile.h"

namespace zentrik::recording {

namespace {

using modImageProcess::ScanTarget;

constexpr const char* kFieldKeys[4] = {"RED", "GREEN", "BLUE", "BUF"};
constexpr char kCycleLines[] = "cycles.jsonl";

// run.json is a few hundred bytes; a cycle's line holds at most the newest
// 1 MiB of replies, escaped (up to 6 bytes a byte) and again in base64.
constexpr std::size_t kRunSettingsLimit = std::size_t(1) << 20;
constexpr std::size_t kCycleLineLimit = std::size_t(16) << 20;

std::string RangeText(const ValueRange& range)
{
    return range == kFieldValues ? std::string("a 32-bit whole number")
                                 : "a whole number from " + std::to_string(range.lowest) + " to " +
                                       std::to_string(range.highest);
}

std::string JsonText(const QJsonValue& value)
{
    if (value.isUndefined()) {
        return "missing";
    }
    const QJsonArray wrapped{value};
    const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).left(60).toStdString();  // without the [ ]
}

// A JSON number that is a whole number within `range`.
std::optional<std::int32_t> WholeNumber(const QJsonValue& value, const ValueRange& range)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != std::floor(number) || number < range.lowest || number > range.highest) {
        return std::nullopt;
    }
    return std::int32_t(number);
}

// The key `key` of `object` as a whole number within `range`; nullopt
// otherwise, with `fault` naming the key unless it names another already.
std::optional<std::int32_t> CheckedNumber(const QJsonObject& object, const char* key,
                                          const ValueRange& range, std::string& fault)
{
    const auto number = WholeNumber(object[key], range);
    if (!number && fault.empty()) {  // the first fault is the one said
        fault =
            std::string(key) + " must be " + RangeText(range) + ", not " + JsonText(object[key]);
    }
    return number;
}

// The target, the key `channelsKey` ([r, g, b]), and the tolerance, the key
// `toleranceKey`, each a whole number within `range`; nullopt when both are
// null (a window's fields that held no number), or with `fault` naming the
// key that is wrong.
std::optional<ScanTarget> TargetOf(const QJsonObject& object, const char* channelsKey,
                                   const char* toleranceKey, const ValueRange& range,
                                   std::string& fault)
{
    const QJsonValue channels = object[channelsKey];
    if (channels.isNull() && object[toleranceKey].isNull()) {
        return std::nullopt;
    }
    const QJsonArray list = channels.toArray();
    std::array<std::optional<std::int32_t>, 3> rgb;
    for (qsizetype i = 0; i < 3 && list.size() == 3; ++i) {
        rgb[std::size_t(i)] = WholeNumber(list[i], range);
    }
    if (!rgb[0] || !rgb[1] || !rgb[2]) {
        fault = std::string(channelsKey) + " must be [R, G, B], each " + RangeText(range) +
                ", not " + JsonText(channels);
        return std::nullopt;
    }
    const auto buf = CheckedNumber(object, toleranceKey, range, fault);
    if (!buf) {
        return std::nullopt;
    }
    return ScanTarget{*rgb[0], *rgb[1], *rgb[2], *buf};
}

// The key `key`, when there is one, within `range`; else `fallback`.
std::optional<std::int32_t> OptionalNumber(const QJsonObject& object, const char* key,
                                           const ValueRange& range, std::int32_t fallback,
                                           std::string& fault)
{
    return object.contains(key) ? CheckedNumber(object, key, range, fault) : fallback;
}

std::optional<RunSettings> RunSettingsFrom(const std::string& text, const std::string& path,
                                           std::string& error)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        error = path + ": not a run's settings (a JSON object)";
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    RunSettings settings;
    settings.program = object["program"].toString().toStdString();
    settings.version = object["version"].toString().toStdString();
    settings.started = object["started"].toString().toStdString();
    settings.source = object["source"].toString().toStdString();
    // As the command line takes them: a replay or a tuner starting from a
    // colour that can never match would turn at every cycle.
    std::string fault;
    settings.target = TargetOf(object, "target", "tolerance", kChannelValues, fault);
    const auto exposure =
        OptionalNumber(object, "exposure", kCameraSettingValues, settings.exposure, fault);
    const auto gain = OptionalNumber(object, "gain", kCameraSettingValues, settings.gain, fault);
    const auto interval =
        OptionalNumber(object, "interval_ms", kIntervalValues, settings.intervalMs, fault);
    if (!fault.empty()) {
        error = path + ": " + fault;
        return std::nullopt;
    }
    settings.exposure = *exposure;
    settings.gain = *gain;
    settings.intervalMs = *interval;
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

bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The object on a line that is a recorded cycle's, or nullopt.
std::optional<QJsonObject> CycleOf(const std::string& line)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(line), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.object().contains("cycle")) {
        return std::nullopt;
    }
    return document.object();
}

// Takes one cycle's line into `settings`; false, with `error` set, when it
// cannot be replayed.
bool TakeCycleLine(const std::string& line, const std::string& where, const ValueRange& range,
                   ReplaySettings& settings, std::string& error)
{
    const std::optional<QJsonObject> cycle = CycleOf(line);
    if (!cycle) {
        error = where + ": not a recorded cycle's JSON line";
        return false;
    }
    if (!(*cycle)["frame"].isString()) {
        return true;  // no picture, or its frame was dropped: not in the frames
    }
    std::string fault;
    const auto read = TargetOf(*cycle, "read_target", "read_tolerance", range, fault);
    if (!read) {
        error =
            where + ": " + (fault.empty() ? "a frame without the target it was read with" : fault);
        std::string asHeld;
        if (range != kFieldValues &&
            TargetOf(*cycle, "read_target", "read_tolerance", kFieldValues, asHeld)) {
            error +=
                ", as with a controller on the command line (zentrik-track --no-controller "
                "replays it as recorded)";
        }
        return false;
    }
    if (settings.perFrame.empty()) {
        settings.start = read;
    }
    settings.perFrame.push_back(*read);
    return true;
}

// The first line that is not blank; nullopt at the end or with `error` set.
std::optional<std::string> FirstLine(SettingsFile& file, std::string& error)
{
    std::optional<std::string> first;
    do {
        first = file.readLine(kCycleLineLimit, error);
    } while (first && IsBlank(*first));
    return first;
}

std::optional<ReplaySettings> FromCycleLines(SettingsFile& file, std::string first,
                                             const ValueRange& range, std::string& error);

// A recording's cycles.jsonl, for the frames it lists; the values as the
// fields held them, since a run.json replay does not scan with them.
std::optional<ReplaySettings> ReadFrameList(const std::string& path, std::string& error)
{
    const std::unique_ptr<SettingsFile> file = SettingsFile::open(path, error);
    std::optional<std::string> first = file ? FirstLine(*file, error) : std::nullopt;
    if (!first) {
        if (error.empty()) {
            error = path + ": no cycle with a frame";
        }
        return std::nullopt;
    }
    return FromCycleLines(*file, std::move(*first), kFieldValues, error);
}

// The rest of a cycles.jsonl, whose first line, `first`, is read already.
std::optional<ReplaySettings> FromCycleLines(SettingsFile& file, std::string first,
                                             const ValueRange& range, std::string& error)
{
    ReplaySettings settings;
    for (std::optional<std::string> line = std::move(first); line;
         line = file.readLine(kCycleLineLimit, error)) {
        const std::string where = file.path() + " line " + std::to_string(file.lineNumber());
        if (!IsBlank(*line) && !TakeCycleLine(*line, where, range, settings, error)) {
            return std::nullopt;
        }
    }
    if (!error.empty()) {
        return std::nullopt;
    }
    if (settings.perFrame.empty()) {
        error = file.path() + ": no cycle with a frame";
        return std::nullopt;
    }
    settings.frames = {file.path(), settings.perFrame.size()};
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
    const std::unique_ptr<SettingsFile> file = SettingsFile::open(path, error);
    const auto text = file ? file->readAll(kRunSettingsLimit, error) : std::nullopt;
    return text ? RunSettingsFrom(*text, path, error) : std::nullopt;
}

std::optional<ReplaySettings> ReadReplaySettings(const std::string& path, std::string& error,
                                                 const ValueRange& recordedRange)
{
    const std::unique_ptr<SettingsFile> file = SettingsFile::open(path, error);
    if (!file) {
        return std::nullopt;
    }
    // A cycles.jsonl is lines of cycles; a run.json is one object of settings.
    std::optional<std::string> first = FirstLine(*file, error);
    if (!error.empty()) {
        return std::nullopt;
    }
    if (first && CycleOf(*first)) {
        return FromCycleLines(*file, std::move(*first), recordedRange, error);
    }
    if (!first) {
        error = path + ": empty, neither a run's settings nor a recording's cycles";
        return std::nullopt;
    }
    const auto text = file->readAll(kRunSettingsLimit, error);
    const auto run = text ? RunSettingsFrom(*text, path, error) : std::nullopt;
    if (!run) {
        return std::nullopt;
    }
    ReplaySettings settings{run->target, {}, {}};
    // The recording's frames, when the run.json is in one.
    const std::string lines = (std::filesystem::path(path).parent_path() / kCycleLines).string();
    std::error_code absent;
    if (std::filesystem::exists(lines, absent)) {
        const auto listed = ReadFrameList(lines, error);
        if (!listed) {
            return std::nullopt;
        }
        settings.frames = listed->frames;
    }
    return settings;
}

std::string MissingFrameText(const FrameList& frames, std::size_t number, const std::string& cause)
{
    return "frame " + std::to_string(number) + " of the " + std::to_string(frames.count) +
           " that " + frames.listedIn + " lists is missing: " + cause;
}

}  // namespace zentrik::recording
