// Rows of text printed as an aligned table (numbers right-aligned) or as CSV.
#ifndef TORVA_TOOLS_TORVA_TEXT_TABLE_H_
#define TORVA_TOOLS_TORVA_TEXT_TABLE_H_

#include <ostream>
#include <string>
#include <vector>

namespace torva::tool {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headers);

  // Adds a row; missing cells print empty, extra cells are dropped.
  void AddRow(std::vector<std::string> cells);
  size_t rows() const { return rows_.size(); }

  // Columns separated by two blanks; a column whose cells all look numeric is
  // right-aligned. Widths are terminal columns (DisplayWidth).
  void PrintAligned(std::ostream& out) const;
  // RFC 4180: cells with a comma, quote or line break are quoted, quotes doubled.
  void PrintCsv(std::ostream& out) const;

 private:
  std::vector<std::string> headers_;
  std::vector<std::vector<std::string>> rows_;
};

// Columns a terminal needs for UTF-8 `text` (CJK characters count two).
size_t DisplayWidth(const std::string& text);

// Fixed notation with `decimals` digits, trailing zeros kept (prices, turnover).
std::string FormatFixed(double value, int decimals);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_TEXT_TABLE_H_
