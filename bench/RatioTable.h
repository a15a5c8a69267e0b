#pragma once

// The closing table both benchmark programs print: for each case our figure,
// the peer's figure and the ratio ours / peer against the goal the code has
// to meet. Figures are medians over the repetitions, with their spread, so a
// noisy machine shows as a wide spread rather than as a wrong ratio.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zentrik::bench {

// Several measurements of one figure (one per repetition).
struct Samples {
    std::vector<double> values;

    bool empty() const { return values.empty(); }

    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

struct RatioRow {
    std::string name;
    Samples ours;
    Samples peer;
};

// The rows measured, in the order the table shows them; a row not measured
// (a filtered or failed case) is left out.
inline std::vector<RatioRow> RowsInOrder(const std::map<std::string, RatioRow>& rows,
                                         const std::vector<std::string>& order)
{
    std::vector<RatioRow> ordered;
    for (const std::string& name : order) {
        if (const auto row = rows.find(name); row != rows.end()) {
            ordered.push_back(row->second);
        }
    }
    return ordered;
}

// "median" alone for one sample, "median (min-max)" for several.
inline std::string FormatSamples(const Samples& samples, int decimals)
{
    if (samples.empty()) {
        return "-";
    }
    char text[96];
    if (samples.values.size() == 1) {
        std::snprintf(text, sizeof text, "%.*f", decimals, samples.median());
    } else {
        std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, samples.median(), decimals,
                      samples.min(), decimals, samples.max());
    }
    return text;
}

// Prints the table; returns true when every row with figures on both sides
// meets the goal (ratio of the medians at most `goal`).
inline bool PrintRatioTable(std::FILE* out, const std::string& title, const std::string& unit,
                            const std::string& oursLabel, const std::string& peerLabel,
                            const std::vector<RatioRow>& rows, double goal, int decimals)
{
    const std::string oursHeading = oursLabel + " " + unit;
    const std::string peerHeading = peerLabel + " " + unit;
    std::size_t nameWidth = 4;
    for (const RatioRow& row : rows) {
        nameWidth = std::max(nameWidth, row.name.size());
    }
    const int nw = int(nameWidth);

    std::fprintf(out, "\n%s\n", title.c_str());
    std::fprintf(out, "%-*s  %-28s  %-28s  %-10s  %s\n", nw, "case", oursHeading.c_str(),
                 peerHeading.c_str(), "ratio", "goal");
    bool allMet = true;
    for (const RatioRow& row : rows) {
        std::string ratio = "-";
        std::string verdict = "no figures";
        if (!row.ours.empty() && !row.peer.empty() && row.peer.median() > 0) {
            const double value = row.ours.median() / row.peer.median();
            char text[32];
            std::snprintf(text, sizeof text, "%.4g", value);
            ratio = text;
            const bool met = value <= goal;
            verdict = met ? "met" : "NOT met";
            allMet = allMet && met;
        } else {
            allMet = false;
        }
        std::fprintf(out, "%-*s  %-28s  %-28s  %-10s  <= %.2f %s\n", nw, row.name.c_str(),
                     FormatSamples(row.ours, decimals).c_str(),
                     FormatSamples(row.peer, decimals).c_str(), ratio.c_str(), goal,
                     verdict.c_str());
    }
    std::fflush(out);
    return allMet;
}

}  // namespace zentrik::bench
