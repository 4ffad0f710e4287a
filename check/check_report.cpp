/*
 * Turns finished prompt reports into a terminal table, JSON, CSV or an HTML page, and writes such
 * a text to a file. checkRowTexts() formats the values once and all four outputs draw on it, so
 * they agree on digits and rounding. checkColumnFails() ties a column to its flag in the verdict,
 * which marks values in the table and the page. The order of Column binds the row texts, the
 * headings and kCheckColumns together, so a new column has to go into each at the same place.
 * Nothing is measured or judged here.
 */
#include "check/check_report.h"

#include <algorithm>
#include <cstdio>

#include "platform/file.h"

namespace telvane {
namespace {

// The values are indexes into a row, and kColumnCount must stay last to give the row's length. The
// check window names its text columns by number (0, 1, 11, 12 and 13) and takes the last column as
// the result, so a change of order reaches it too.
enum Column {
    kFile,
    kFormat,
    kRate,
    kSeconds,
    kLevel,
    kActivity,
    kPeak,
    kClipped,
    kDc,
    kLeader,
    kTrailer,
    kDtmf,
    kProblems,
    kPass,
    kColumnCount
};

// Rounds to a set number of decimals: -26.128 with two gives "-26.13". A text over 63 characters
// is cut to fit the buffer.
std::string fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// A digit 5 heard from 120 to 180 ms becomes "5@120-180". Hits are parted by a space, and no hits
// give an empty text, which the table turns into a dash.
std::string dtmfText(const std::vector<DtmfHit>& hits) {
    std::string t;
    for (const DtmfHit& h : hits) {
        if (!t.empty()) t += " ";
        t += std::string(1, h.digit) + "@" + std::to_string(h.startMs) + "-" +
             std::to_string(h.endMs);
    }
    return t;
}

std::string joinedProblems(const Verdict& v) {
    std::string t;
    for (const std::string& p : v.problems) t += (t.empty() ? "" : "; ") + p;
    return t;
}

// The bytes are taken as unsigned, so those of UTF-8 letters, 0x80 and up, are not mistaken for
// control characters and pass through unchanged. A control character becomes a four-digit escape,
// a line feed for example 000a.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside.
// Problem texts joined by "; " need no quoting for that separator.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Works in a single pass, so the ampersand that begins an escape is not itself escaped again.
std::string htmlText(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The waveform as an SVG picture: one vertical stroke per slice from its lowest to its highest
// sample, with the full-scale lines faint behind it.
std::string waveformSvg(const PromptMeasures& m) {
    constexpr int kWidth = 600;
    constexpr int kHeight = 80;
    std::string path;
    const size_t n = m.waveform.size();
    for (size_t i = 0; i < n; ++i) {
        const WaveColumn& c = m.waveform[i];
        // A slice without samples leaves a gap in the picture.
        if (c.empty()) continue;
        // Strokes stand in the middle of their slices: with 300 slices, each 2 units wide, the
        // first is at 1.0 and the last at 599.0.
        const double x = n == 0 ? 0 : (i + 0.5) * kWidth / n;
        // SVG counts y downwards, so high samples get small values: 16384 lands at 20, silence at
        // 40 and -32768 at 80.
        const double top = kHeight / 2.0 - c.high * (kHeight / 2.0) / 32768.0;
        double bottom = kHeight / 2.0 - c.low * (kHeight / 2.0) / 32768.0;
        // A slice whose lowest and highest samples are equal would give a stroke of no length;
        // half a unit keeps silence visible.
        bottom = std::max(bottom, top + 0.5);
        path += "M" + fixed(x, 1) + " " + fixed(top, 1) + "V" + fixed(bottom, 1);
    }
    // The line at y 40 and its end at x 600 are literals, so they have to follow kHeight and
    // kWidth by hand.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) +
           "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) +
           " " + std::to_string(kHeight) +
           "\"><rect width=\"100%\" height=\"100%\" fill=\"#fbfbfb\"/>"
           "<line x1=\"0\" y1=\"40\" x2=\"600\" y2=\"40\" stroke=\"#ccc\"/>"
           "<path d=\"" +
           path + "\" stroke=\"#1f5fa8\" stroke-width=\"1\" fill=\"none\"/></svg>";
}

}  // namespace

// An index past the last column gives an empty text. The array takes its size from kColumnCount,
// so a column added without a heading would return a null pointer.
const char* checkColumnHeading(size_t column) {
    static const char* const heads[kColumnCount] = {
        "File",         "Format",      "Rate (Hz)", "Seconds",   "Level (dBov)",
        "Activity",     "Peak (dBFS)", "Clipped",   "DC offset", "Leader (ms)",
        "Trailer (ms)", "DTMF",        "Problems",  "Result"};
    return column < kColumnCount ? heads[column] : "";
}

// These names head the CSV, and their count sets the columns of the check window. checkJson()
// spells the same names out itself, so a renamed column has to be changed there as well.
const std::vector<std::string> kCheckColumns = {"file",
                                                "format",
                                                "rate",
                                                "seconds",
                                                "active_level_dbov",
                                                "activity",
                                                "peak_dbfs",
                                                "clipped",
                                                "dc_offset",
                                                "leading_silence_ms",
                                                "trailing_silence_ms",
                                                "dtmf",
                                                "problems",
                                                "pass"};

std::vector<std::string> checkRowTexts(const PromptReport& r) {
    const PromptMeasures& m = r.measures;
    std::vector<std::string> t(kColumnCount);
    t[kFile] = r.file;
    t[kFormat] = r.format;
    t[kRate] = std::to_string(m.rate);
    t[kSeconds] = fixed(m.seconds, 3);
    // Without speech there is no level, and an empty text says so; a zero would read as a real
    // level of 0 dBov. The JSON turns the empty text into null and the check window sorts it
    // before the numbers.
    t[kLevel] = m.speech ? fixed(m.speech->levelDbov, 2) : "";
    t[kActivity] = m.speech ? fixed(m.speech->activity, 3) : "";
    t[kPeak] = m.peakDbfs ? fixed(*m.peakDbfs, 2) : "";
    t[kClipped] = std::to_string(m.clipped);
    t[kDc] = fixed(m.dcOffset, 1);
    t[kLeader] = std::to_string(m.leadingSilenceMs);
    t[kTrailer] = std::to_string(m.trailingSilenceMs);
    t[kDtmf] = dtmfText(m.dtmf);
    t[kProblems] = joinedProblems(r.verdict);
    // Worded so that checkJson() can insert it unquoted; the table and the page show "pass" or
    // "FAIL" instead.
    t[kPass] = r.verdict.pass() ? "true" : "false";
    return t;
}

// Columns without a flag of their own in the verdict, such as the rate or the problems, are never
// marked.
bool checkColumnFails(const PromptReport& r, size_t column) {
    const Verdict& v = r.verdict;
    switch (column) {
        case kLevel:
            return v.level;
        case kPeak:
            return v.peak;
        case kClipped:
            return v.clipped;
        case kDc:
            return v.dc;
        case kLeader:
            return v.leader;
        case kTrailer:
            return v.trailer;
        case kDtmf:
            return v.dtmf;
        case kPass:
            return !v.pass();
        default:
            return false;
    }
}

std::string checkTable(const std::vector<PromptReport>& reports) {
    // The terminal shows the file's name and the measures; the reasons follow each failing row.
    const std::vector<size_t> shown = {kFile,     kFormat, kRate,    kSeconds, kLevel,
                                       kActivity, kPeak,   kClipped, kDc,      kLeader,
                                       kTrailer,  kDtmf,   kPass};
    const std::vector<std::string> heads = {"file",     "format", "rate",    "seconds", "level",
                                            "activity", "peak",   "clipped", "dc",      "leader",
                                            "trailer",  "dtmf",   "result"};
    std::vector<std::vector<std::string>> rows;
    rows.push_back(heads);
    for (const PromptReport& r : reports) {
        const auto texts = checkRowTexts(r);
        std::vector<std::string> row;
        for (const size_t c : shown) {
            // Only the name is shown here, while JSON and CSV keep the file as the report gives
            // it.
            std::string t = c == kFile ? platform::fileNameOf(r.file) : texts[c];
            if (c == kPass) t = r.verdict.pass() ? "pass" : "FAIL";
            if (c == kLevel && !r.measures.speech) t = "-";
            if (c == kDtmf && t.empty()) t = "-";
            // The star comes after the dash has been set, so a missing level that fails reads
            // "-*". The result column needs no star, as FAIL already says it.
            if (c != kPass && checkColumnFails(r, c)) t += "*";
            row.push_back(t);
        }
        rows.push_back(row);
    }
    // Widths can be settled only once all rows exist, and the stars count towards them.
    std::vector<size_t> width(shown.size(), 0);
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    std::string out;
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string line;
        for (size_t i = 0; i < rows[k].size(); ++i) {
            const std::string& t = rows[k][i];
            const std::string pad(width[i] - t.size(), ' ');
            // Names and texts to the left, numbers to the right.
            const bool left = shown[i] == kFile || shown[i] == kFormat || shown[i] == kDtmf;
            line += (i ? "  " : "") + (left ? t + pad : pad + t);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        // Row 0 is the headings, so row k belongs to report k - 1.
        if (k > 0 && !reports[k - 1].verdict.pass())
            for (const std::string& p : reports[k - 1].verdict.problems) out += "    " + p + "\n";
    }
    return out;
}

std::string checkJson(const std::vector<PromptReport>& reports) {
    std::string out = "[";
    for (size_t k = 0; k < reports.size(); ++k) {
        const PromptReport& r = reports[k];
        const PromptMeasures& m = r.measures;
        const auto t = checkRowTexts(r);
        // Suits only columns whose text is a number or empty, since the text goes out unquoted.
        auto orNull = [](const std::string& s) { return s.empty() ? std::string("null") : s; };
        out += k ? ",\n  {" : "\n  {";
        out += "\"file\": " + jsonString(r.file);
        out += ", \"format\": " + jsonString(r.format);
        out += ", \"rate\": " + t[kRate];
        out += ", \"seconds\": " + t[kSeconds];
        out += ", \"active_level_dbov\": " + orNull(t[kLevel]);
        // Without speech the activity is written as zero rather than null, unlike the level beside
        // it.
        out += ", \"activity\": " + (m.speech ? t[kActivity] : std::string("0.000"));
        out += ", \"peak_dbfs\": " + orNull(t[kPeak]);
        out += ", \"clipped\": " + t[kClipped];
        out += ", \"dc_offset\": " + t[kDc];
        out += ", \"leading_silence_ms\": " + t[kLeader];
        out += ", \"trailing_silence_ms\": " + t[kTrailer];
        out += ", \"dtmf\": [";
        for (size_t i = 0; i < m.dtmf.size(); ++i) {
            const DtmfHit& h = m.dtmf[i];
            out += (i ? ", " : "") + std::string("{\"digit\": ") +
                   jsonString(std::string(1, h.digit)) +
                   ", \"start_ms\": " + std::to_string(h.startMs) +
                   ", \"end_ms\": " + std::to_string(h.endMs) + "}";
        }
        out += "], \"problems\": [";
        for (size_t i = 0; i < r.verdict.problems.size(); ++i)
            out += (i ? ", " : "") + jsonString(r.verdict.problems[i]);
        out += "], \"pass\": " + t[kPass] + "}";
    }
    // No reports give an empty array on one line; otherwise the closing bracket gets a line of its
    // own.
    out += reports.empty() ? "]\n" : "\n]\n";
    return out;
}

// Lines end in CR LF. The header names are written without quoting, so they must stay free of
// commas and quotes.
std::string checkCsv(const std::vector<PromptReport>& reports) {
    std::string out;
    for (size_t i = 0; i < kCheckColumns.size(); ++i) out += (i ? "," : "") + kCheckColumns[i];
    out += "\r\n";
    for (const PromptReport& r : reports) {
        const auto t = checkRowTexts(r);
        for (size_t i = 0; i < t.size(); ++i) out += (i ? "," : "") + csvField(t[i]);
        out += "\r\n";
    }
    return out;
}

std::string checkHtml(const std::vector<PromptReport>& reports, const CheckLimits& l) {
    size_t failed = 0;
    for (const PromptReport& r : reports) failed += r.verdict.pass() ? 0 : 1;
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Prompt check</title><style>"
        "body{font-family:sans-serif;margin:1.5em;color:#222}"
        "table{border-collapse:collapse;font-size:13px}"
        "th,td{border:1px solid #ccc;padding:3px 7px;text-align:right}"
        "th{background:#eee}td.name,td.text{text-align:left}"
        ".fail{color:#c00;font-weight:bold}.pass{color:#070}"
        "section{margin:1.2em 0}h2{font-size:15px;margin:0 0 .3em}"
        "ul{margin:.2em 0;color:#c00}"
        "</style></head><body>\n<h1>Prompt check</h1>\n";
    out += "<p>" + std::to_string(reports.size()) + " prompts, " + std::to_string(failed) +
           " failing. Limits: level " + fixed(l.levelTargetDbov, 1) + " &plusmn; " +
           fixed(l.levelToleranceDb, 1) + " dBov, peak at most " + fixed(l.peakCeilingDbfs, 1) +
           " dBFS, at most " + std::to_string(l.maxClipped) + " clipped samples, DC under " +
           fixed(l.maxDcPercent, 2) + " %, leader at least " + std::to_string(l.minLeaderMs) +
           " ms, trailer at least " + std::to_string(l.minTrailerMs) + " ms, " +
           (l.allowDtmf ? "DTMF allowed" : "no DTMF") + ".</p>\n";
    out += "<table><tr>";
    for (size_t c = 0; c < kColumnCount; ++c)
        out += std::string("<th>") + checkColumnHeading(c) + "</th>";
    out += "</tr>\n";
    for (const PromptReport& r : reports) {
        const auto t = checkRowTexts(r);
        out += "<tr>";
        for (size_t c = 0; c < kColumnCount; ++c) {
            std::string text = c == kFile ? platform::fileNameOf(r.file) : t[c];
            if (c == kPass) text = r.verdict.pass() ? "pass" : "FAIL";
            // Names and texts are aligned left through their class, numbers fall back to the
            // right-aligned default. A failing cell adds "fail" to its class, so a failing DTMF
            // cell keeps its alignment and turns red.
            std::string cls = c == kFile                                       ? "name"
                              : (c == kFormat || c == kDtmf || c == kProblems) ? "text"
                                                                               : "";
            if (checkColumnFails(r, c)) cls += cls.empty() ? "fail" : " fail";
            if (c == kPass && r.verdict.pass()) cls = "pass";
            out += cls.empty() ? "<td>" : "<td class=\"" + cls + "\">";
            out += htmlText(text) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n";
    for (const PromptReport& r : reports) {
        // Each branch closes the class attribute itself before giving the word, which is why the
        // quote sits inside the two literals.
        out += "<section><h2>" + htmlText(platform::fileNameOf(r.file)) + " <span class=\"" +
               (r.verdict.pass() ? "pass\">pass" : "fail\">FAIL") + "</span></h2>";
        out += waveformSvg(r.measures);
        if (!r.verdict.pass()) {
            out += "<ul>";
            for (const std::string& p : r.verdict.problems) out += "<li>" + htmlText(p) + "</li>";
            out += "</ul>";
        }
        out += "</section>\n";
    }
    out += "</body></html>\n";
    return out;
}

// The text goes to a path given by out and is closed before commit() moves it into place. A failed
// open, write or close returns before the commit, so a report already at path is not replaced by
// half a one.
bool writeReportFile(const std::string& path, const std::string& text) {
    platform::ReplacingOutput out(path);
    platform::File f = platform::File::create(out.path());
    if (!f.isOpen()) return false;
    if (!f.writeAll(text.data(), text.size()) || !f.close()) return false;
    return out.commit();
}

}  // namespace telvane
