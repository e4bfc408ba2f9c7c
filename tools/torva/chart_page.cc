#include "tools/torva/chart_page.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/torva/time_text.h"

namespace torva::tool {
namespace {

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
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  ReplaceAll(text, "<", "\\u003c");
  return text;
}

}  // namespace

std::string BuildChartPage(const ChartPageInput& input) {
  // Bars as compact rows; the time axis needs strictly increasing times, so a bar whose
  // time does not advance replaces the one before it.
  std::vector<std::string> rows;
  int64_t last_time = INT64_MIN;
  for (size_t i = 0; i < input.count; ++i) {
    const KlineData& bar = input.bars[i];
    const int64_t time = LocalWallSeconds(static_cast<int64_t>(bar.t));
    if (time < last_time) continue;                  // out of order: dropped
    if (time == last_time) rows.pop_back();          // same time: the later bar wins
    char row[256];
    std::snprintf(row, sizeof(row), "[%lld,%.10g,%.10g,%.10g,%.10g,%llu]",
                  static_cast<long long>(time), bar.o, bar.h, bar.l, bar.c,
                  static_cast<unsigned long long>(bar.v));
    rows.emplace_back(row);
    last_time = time;
  }
  std::string series = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) series += ',';
    series += rows[i];
  }
  series += ']';

  std::string script(ChartLibraryScript());
  ReplaceAll(script, "</script", "<\\/script");

  std::string page(ChartTemplate());
  // The library goes in last so that markers inside it are never replaced.
  ReplaceAll(page, "@TITLE@", HtmlEscape(input.title));
  ReplaceAll(page, "@SUMMARY@", ScriptJson(input.summary));
  ReplaceAll(page, "@SECONDS_VISIBLE@", input.seconds_visible ? "true" : "false");
  ReplaceAll(page, "@BARS@", series);
  ReplaceAll(page, "@LIBRARY@", script);
  return page;
}

bool WriteChartPage(const std::string& path, const ChartPageInput& input, std::string* error) {
  if (ChartLibraryScript().empty()) {
    *error = "this torva was built without the charting library (npm was not available)";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string page = BuildChartPage(input);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace torva::tool
