/*
 * Turns the JSON body of a settings POST into a SettingsChange, or into a one-line text saying
 * what is wrong. ParseSettingsChange walks the object's keys and has WholeNumber check each
 * number, lists by way of Numbers; the first problem ends the parse, so a half-read change never
 * gets out. A pick stays a pixel position here, and ServerCore looks up its colour afterwards.
 * Laying one change over another is separate and checks nothing again.
 */
#include "serve/SettingsRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

#include "recording/RunSettings.h"
#include "tracking/modImageProcess.h"

namespace zentrik::serve {

namespace {

using Problem = std::string;

// A whole number within [lowest, highest], or why not.
std::variant<int, Problem> WholeNumber(const QJsonValue& value, const std::string& what, int lowest,
                                       int highest)
{
    // Anything but a JSON number, null and "5" included, becomes NaN and is refused; 7.0 passes as
    // 7, 7.5 does not. The range is checked on the double, so the cast below cannot overflow.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::floor(number) != number || number < lowest || number > highest) {
        return what + " must be a whole number from " + std::to_string(lowest) + " to " +
               std::to_string(highest);
    }
    return int(number);
}

// names and highest run parallel to the list: entry i is named names[i] in a problem's text and
// must lie within 0 to highest[i].
template <std::size_t N>
std::variant<std::array<int, N>, Problem> Numbers(const QJsonValue& value, const std::string& key,
                                                  const char* const (&names)[N],
                                                  const std::array<int, N>& highest)
{
    const QJsonArray list = value.toArray();
    // toArray gives an empty list for a value of another type, so the type is asked of the value
    // itself.
    if (!value.isArray() || std::size_t(list.size()) != N) {
        return "\"" + key + "\" must be a list of " + std::to_string(N) + " numbers";
    }
    std::array<int, N> numbers{};
    for (std::size_t i = 0; i < N; ++i) {
        auto number =
            WholeNumber(list[qsizetype(i)], "\"" + key + "\"'s " + names[i], 0, highest[i]);
        if (auto* problem = std::get_if<Problem>(&number)) {
            return *problem;
        }
        numbers[i] = std::get<int>(number);
    }
    return numbers;
}

}  // namespace

// A field that `later` leaves unset keeps its value here. Target and pick are not weighed against
// each other: ServerCore has turned a pick into a target before it offers a change.
void SettingsChange::mergeFrom(const SettingsChange& later)
{
    if (later.target) {
        target = later.target;
    }
    if (later.tolerance) {
        tolerance = later.tolerance;
    }
    if (later.pick) {
        pick = later.pick;
    }
}

std::variant<SettingsChange, std::string> ParseSettingsChange(const std::string& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError) {
        return "the body is not JSON: " + error.errorString().toStdString() + " at byte " +
               std::to_string(error.offset);
    }
    if (!document.isObject()) {
        return std::string("the body must be a JSON object");
    }
    const QJsonObject object = document.object();
    if (object.isEmpty()) {
        return std::string("the body names nothing to change: give target, tolerance or pick");
    }
    SettingsChange change;
    constexpr int kTop = int(recording::kChannelValues.highest);
    static constexpr const char* kChannels[] = {"red", "green", "blue"};
    static constexpr const char* kAxes[] = {"x", "y"};
    // An unknown key refuses the whole body, even beside valid ones, so a misspelt setting is
    // reported rather than dropped.
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        const std::string key = entry.key().toStdString();
        if (key == "target") {
            auto target = Numbers<3>(entry.value(), key, kChannels, {kTop, kTop, kTop});
            if (auto* problem = std::get_if<Problem>(&target)) {
                return *problem;
            }
            change.target = std::get<std::array<int, 3>>(target);
        } else if (key == "tolerance") {
            auto tolerance = WholeNumber(entry.value(), "\"tolerance\"", 0, kTop);
            if (auto* problem = std::get_if<Problem>(&tolerance)) {
                return *problem;
            }
            change.tolerance = std::get<int>(tolerance);
        } else if (key == "pick") {
            // Pixels count from 0, so the highest is one below the size: with a width of 160, x =
            // 159 passes and 160 is refused.
            auto pick =
                Numbers<2>(entry.value(), key, kAxes,
                           {modImageProcess::kFrameWidth - 1, modImageProcess::kFrameHeight - 1});
            if (auto* problem = std::get_if<Problem>(&pick)) {
                return *problem;
            }
            change.pick = std::get<std::array<int, 2>>(pick);
        } else {
            return "no setting \"" + key + "\": give target, tolerance or pick";
        }
    }
    // Checked after the loop, since only then are both keys known to have been seen.
    if (change.target && change.pick) {
        return std::string("give either target or pick: both set the target colour");
    }
    return change;
}

}  // namespace zentrik::serve
