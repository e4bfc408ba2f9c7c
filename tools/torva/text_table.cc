/*
 * Collects string cells under fixed headers and prints them as aligned text or CSV. PrintAligned
 * makes two passes, first measuring each column's width and whether it is numeric, then padding
 * each cell. PrintCsv ignores both and only quotes. Widths come from decoding UTF-8, since byte
 * counts would misalign CJK text.
 */
#include "tools/torva/text_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace torva::tool {
namespace {

// True for the code points a terminal shows two columns wide (CJK and full-width forms).
bool IsWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6);
}

}  // namespace

size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte. For E8 9E BA the length is 3, the mask
    // 0x0F leaves 8, and the two following bytes extend it to 0x21E and then 0x87BA, which is
    // wide.
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    width += IsWide(c) ? 2 : 1;
    i += length;
  }
  return width;
}

namespace {

bool LooksNumeric(const std::string& cell) {
  // Empty cells count as numeric so that a missing value does not turn a number column to left
  // alignment.
  if (cell.empty()) return true;
  return cell.find_first_not_of("0123456789.-+eE") == std::string::npos;
}

std::string CsvCell(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

TextTable::TextTable(std::vector<std::string> headers) : headers_(std::move(headers)) {}

void TextTable::AddRow(std::vector<std::string> cells) {
  // Every row gets exactly one cell per header; PrintAligned indexes rows by header column and
  // relies on this.
  cells.resize(headers_.size());
  rows_.push_back(std::move(cells));
}

void TextTable::PrintAligned(std::ostream& out) const {
  const size_t columns = headers_.size();
  std::vector<size_t> widths(columns);
  std::vector<bool> numeric(columns, true);
  for (size_t c = 0; c < columns; ++c) {
    widths[c] = DisplayWidth(headers_[c]);
    for (const auto& row : rows_) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
      numeric[c] = numeric[c] && LooksNumeric(row[c]);
    }
  }
  auto print_row = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t c = 0; c < columns; ++c) {
      // The subtraction cannot wrap, because the width is the maximum over the header and all
      // rows.
      const std::string pad(widths[c] - DisplayWidth(cells[c]), ' ');
      if (c > 0) line += "  ";
      // A text cell in the last column gets no padding, which avoids trailing blanks.
      line += numeric[c] ? pad + cells[c] : cells[c] + (c + 1 < columns ? pad : "");
    }
    out << line << '\n';
  };
  print_row(headers_);
  for (const auto& row : rows_) print_row(row);
}

void TextTable::PrintCsv(std::ostream& out) const {
  auto print_row = [&](const std::vector<std::string>& cells) {
    for (size_t c = 0; c < cells.size(); ++c) out << (c ? "," : "") << CsvCell(cells[c]);
    out << '\n';
  };
  print_row(headers_);
  for (const auto& row : rows_) print_row(row);
}

std::string FormatFixed(double value, int decimals) {
  char buffer[64];
  // The precision is taken from decimals; text beyond 63 characters is cut.
  std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, value);
  return buffer;
}

}  // namespace torva::tool
