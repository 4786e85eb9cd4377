// Tables for the flowing PDF story: fixed column widths, cells holding blocks
// (paragraphs, spaces, nested tables), and a style per cell: padding,
// background, vertical alignment and the line along each edge (solid or
// dashed). A table taller than what is left of a page splits between rows,
// and its first `repeat_rows` rows are drawn again at the top of every page
// it continues on.
//
// The horizontal place of a cell's text comes from its paragraphs' styles.
//
// Thread-safety: a table belongs to one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "documents/pdf/flowables.h"

namespace qs::documents::pdf {

struct Padding {
  double top = 3, right = 6, bottom = 3, left = 6;
};

enum class VAlign { Top, Middle, Bottom };

struct CellStyle {
  Padding padding;
  std::optional<Color> background;
  VAlign valign = VAlign::Top;
  // The line drawn along each edge of the cell, if any.
  std::optional<LineStyle> top, bottom, left, right;
};

// The cells of a row, in order (initializer lists cannot hold move-only
// stories): make_row(make_story(...), Story{}, ...).
template <typename... Cells>
std::vector<Story> make_row(Cells&&... cells) {
  std::vector<Story> row;
  (row.push_back(std::forward<Cells>(cells)), ...);
  return row;
}

class Table : public Flowable {
 public:
  // Throws std::invalid_argument when there is no column.
  explicit Table(std::vector<double> column_widths);

  // Adds a row of one cell per column, each holding the given blocks (an
  // empty list: an empty cell); missing cells are empty, extra ones
  // throw std::invalid_argument. A row is at least `min_height` tall.
  // Returns the row's index.
  std::size_t add_row(std::vector<Story> cells, double min_height = 0);
  // Adds a row of empty cells.
  std::size_t add_empty_row(double min_height = 0);

  std::size_t row_count() const { return rows_.size(); }
  std::size_t column_count() const { return widths_.size(); }

  // The style of one cell. Throws std::out_of_range outside the table.
  CellStyle& cell_style(std::size_t row, std::size_t column);
  // Applies `change` to the style of every cell of rows first_row..last_row
  // and columns first_column..last_column (inclusive, clamped to the table).
  Table& style_cells(std::size_t first_row, std::size_t first_column, std::size_t last_row,
                     std::size_t last_column, const std::function<void(CellStyle&)>& change);
  // Applies `change` to every cell.
  Table& style_all(const std::function<void(CellStyle&)>& change);

  // The first `count` rows are the header, repeated on every page.
  Table& repeat_rows(std::size_t count);
  // The table's place between the frame's sides (default: centred).
  Table& align(Align align);
  Table& spacing(double before, double after);

  double wrap(double width) override;
  void draw(Canvas& canvas, double x, double top) const override;
  Story split(double width, double height) override;
  double first_part_height(double width) override;
  double space_before() const override { return space_before_; }
  double space_after() const override { return space_after_; }

  double width() const;

 private:
  struct Cell {
    Story blocks;
    CellStyle style;
  };
  struct Row {
    std::vector<Cell> cells;
    double min_height = 0;
  };

  Table(const Table& shape, std::vector<std::shared_ptr<Row>> rows);
  // Lays the cell's blocks out `inner` points wide, one under the other;
  // returns their height, and each one's offset from the top in `tops`.
  static double stack(const Cell& cell, double inner, std::vector<double>* tops);
  void draw_cell(Canvas& canvas, const Cell& cell, double x, double top, double width, double height) const;

  std::vector<double> widths_;
  // Shared with the parts of a split table (its header rows appear in each).
  std::vector<std::shared_ptr<Row>> rows_;
  std::vector<double> heights_;  // of the last wrap()
  std::size_t repeat_rows_ = 0;
  Align align_ = Align::Center;
  double space_before_ = 0;
  double space_after_ = 0;
  double frame_width_ = 0;
};

}  // namespace qs::documents::pdf
