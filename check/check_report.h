#pragma once
// The reports of a prompt check: the terminal table, JSON, CSV and a self-contained HTML page
// with each prompt's waveform. Every host writes them through here.

#include <string>
#include <vector>

#include "check/prompt_check.h"

namespace telvane {

// The machine-readable columns, in order.
extern const std::vector<std::string> kCheckColumns;

// The heading of column i as the HTML report and the check window show it ("Level (dBov)").
const char* checkColumnHeading(size_t column);

// One text per column of a report row, as the table and CSV show it ("" for no value).
std::vector<std::string> checkRowTexts(const PromptReport& r);
// Whether the value of column i fails its limit.
bool checkColumnFails(const PromptReport& r, size_t column);

// Aligned columns, one row a prompt; failing values carry a "*".
std::string checkTable(const std::vector<PromptReport>& reports);
std::string checkJson(const std::vector<PromptReport>& reports);
std::string checkCsv(const std::vector<PromptReport>& reports);
std::string checkHtml(const std::vector<PromptReport>& reports, const CheckLimits& limits);

// Writes text to path, beside an existing file and moved over it when complete.
bool writeReportFile(const std::string& path, const std::string& text);

}  // namespace telvane
