/*
 * Reads the scan's target from the window's fields and runs a scan that presents both pictures
 * when done. A field that holds no number ends the work with an exception before anything is
 * drawn.
 */
#include <string>

#include "tracking/CycleErrors.h"
#include "tracking/NumberText.h"
#include "tracking/PictureSurface.h"
#include "tracking/modImageProcess.h"

namespace zentrik::modImageProcess {

ScanTarget ReadTargetFields(CycleWindow& window)
{
    constexpr TargetField kOrder[] = {TargetField::RED, TargetField::GREEN, TargetField::BLUE,
                                      TargetField::BUF};
    std::int32_t values[4] = {};
    std::string problems;
    for (int i = 0; i < 4; ++i) {
        const std::string text = window.fieldText(kOrder[i]);
        const auto value = ParseWholeNumber(text);
        // Set on every pass, so a field corrected since the last read loses its mark.
        window.setFieldMarked(kOrder[i], !value);
        if (value) {
            values[i] = *value;
            continue;
        }
        // Reading goes on after a bad field, so that one error names them all, parted by
        // semicolons.
        if (!problems.empty()) {
            problems += "; ";
        }
        problems += std::string("target field ") + TargetFieldName(kOrder[i]) + " holds \"" + text +
                    "\", not a whole number in the 32-bit range";
    }
    if (!problems.empty()) {
        throw FieldError(problems);
    }
    return {values[0], values[1], values[2], values[3]};
}

std::int64_t ScanFrame(PictureSurface& frame, PictureSurface& matches,
                       std::span<const std::uint8_t> frameBuffer, std::int32_t size, VoteGrid& grid,
                       double& redSum, double& greenSum, double& blueSum, CycleWindow& window)
{
    // The sums are added to and then divided by the match count, so callers pass them in as 0 and
    // get back rounded means.
    const ScanTarget target = ReadTargetFields(window);
    const std::int64_t matched =
        ScanPixels(frameBuffer, size, target, frame, matches, grid, redSum, greenSum, blueSum);
    frame.present();
    matches.present();
    return matched;
}

}  // namespace zentrik::modImageProcess
