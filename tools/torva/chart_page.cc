/*
 * Builds the chart page by filling the @...@ markers of a template with text, and writes it to
 * disk. Instruments become JSON that sits inside a script element, so names and notes are escaped
 * for that place, while the title is escaped as HTML. WriteChartPage refuses to run without the
 * charting library; BuildChartPage does not check and would inline an empty script.
 */
#include "tools/torva/chart_page.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>


namespace torva::tool {
namespace {

// Goes through the text once and does not look again at what it inserted, so `to` may contain
// `from`. `from` must not be empty, or the search would never advance.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  size_t done = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    result.append(text, done, at - done);
    result.append(to);
    done = at + from.size();
  }
  result.append(text, done, std::string::npos);
  text.swap(result);
}

// Works character by character, so the & of an entity just added is not escaped again.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JSON value safe inside a <script> element: no "</" can end the element early.
std::string ScriptJson(const nlohmann::json& value) {
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw instead.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // In the names and notes passed here a < can only stand inside a JSON string, where the escape
  // reads back as the same character.
  ReplaceAll(text, "<", "\\u003c");
  return text;
}

constexpr const char* kRed = "#ef5350";
constexpr const char* kGreen = "#26a69a";

}  // namespace

// An index at or past the end gives "[]".
std::string ChartRowsJson(const std::vector<ChartPoint>& points, size_t from) {
  std::string rows = "[";
  for (size_t i = from; i < points.size(); ++i) {
    if (i > from) rows += ',';
    rows += ChartPointJson(points[i]);
  }
  return rows + "]";
}

std::string BuildChartPage(const ChartPageInput& input) {
  std::string series = "[";
  for (size_t i = 0; i < input.instruments.size(); ++i) {
    const ChartInstrument& instrument = input.instruments[i];
    if (i > 0) series += ',';
    series += "{\"name\":" + ScriptJson(instrument.name) + ",\"note\":" +
              ScriptJson(instrument.note) + ",\"bars\":" + ChartRowsJson(instrument.points) +
              "}";
  }
  series += ']';

  std::string script(ChartLibraryScript());
  // Inside a JavaScript string \/ means /, so such a string keeps its value while the HTML parser
  // no longer sees an end tag.
  ReplaceAll(script, "</script", "<\\/script");

  const bool red_up = input.colours == CandleColours::kRedUp;
  std::string page(ChartTemplate());
  // The library goes in last so that markers inside it are never replaced.
  ReplaceAll(page, "@TITLE@", HtmlEscape(input.title));
  ReplaceAll(page, "@SECONDS_VISIBLE@", input.seconds_visible ? "true" : "false");
  ReplaceAll(page, "@LIVE@", input.live ? "true" : "false");
  ReplaceAll(page, "@UP@", red_up ? kRed : kGreen);
  ReplaceAll(page, "@DOWN@", red_up ? kGreen : kRed);
  ReplaceAll(page, "@SERIES@", series);
  ReplaceAll(page, "@LIBRARY@", script);
  return page;
}

bool ChartLibraryPresent(std::string* error) {
  if (!ChartLibraryScript().empty()) return true;
  *error = "this torva was built without the charting library (npm was not available)";
  return false;
}

bool WriteChartPage(const std::string& path, const ChartPageInput& input, std::string* error) {
  // Checked before the file is opened, because opening truncates what is already there.
  if (!ChartLibraryPresent(error)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string page = BuildChartPage(input);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  // Closing flushes the buffer, so the single test below covers a failed open, write or flush.
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace torva::tool
