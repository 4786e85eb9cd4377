/*
 * Lays out a table of fixed columns row by row. wrap sets each row's height to the tallest padded
 * cell stack, or the row's minimum. draw uses those heights and the frame width from the last
 * wrap, in three passes. split cuts between rows and puts copies of the header row pointers at the
 * head of the continuation. Rows are held through shared_ptr, so the parts of a split share the
 * same rows and cell blocks; wrapping one part wraps those shared blocks again.
 */
#include "documents/pdf/table.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace qs::documents::pdf {

Table::Table(std::vector<double> column_widths) : widths_(std::move(column_widths)) {
  if (widths_.empty()) throw std::invalid_argument("un tableau a au moins une colonne");
}

// Builds a split part: same columns, header count, alignment and spacing, the given shared rows,
// and no heights until its own wrap().
Table::Table(const Table& shape, std::vector<std::shared_ptr<Row>> rows)
    : widths_(shape.widths_),
      rows_(std::move(rows)),
      repeat_rows_(shape.repeat_rows_),
      align_(shape.align_),
      space_before_(shape.space_before_),
      space_after_(shape.space_after_) {}

// Cells are sized to the column count, so omitted trailing cells stay empty.
std::size_t Table::add_row(std::vector<Story> cells, double min_height) {
  if (cells.size() > widths_.size()) throw std::invalid_argument("plus de cellules que de colonnes");
  auto row = std::make_shared<Row>();
  row->min_height = min_height;
  row->cells.resize(widths_.size());
  for (std::size_t c = 0; c < cells.size(); ++c) row->cells[c].blocks = std::move(cells[c]);
  rows_.push_back(std::move(row));
  return rows_.size() - 1;
}

std::size_t Table::add_empty_row(double min_height) { return add_row({}, min_height); }

CellStyle& Table::cell_style(std::size_t row, std::size_t column) { return rows_.at(row)->cells.at(column).style; }

// The loops stop at the table's edge; when a first index exceeds its last, nothing changes.
Table& Table::style_cells(std::size_t first_row, std::size_t first_column, std::size_t last_row,
                          std::size_t last_column, const std::function<void(CellStyle&)>& change) {
  for (std::size_t r = first_row; r <= last_row && r < rows_.size(); ++r) {
    for (std::size_t c = first_column; c <= last_column && c < widths_.size(); ++c) change(rows_[r]->cells[c].style);
  }
  return *this;
}

Table& Table::style_all(const std::function<void(CellStyle&)>& change) {
  // The early return keeps rows_.size() - 1 from wrapping around on an empty table.
  if (rows_.empty()) return *this;
  return style_cells(0, 0, rows_.size() - 1, widths_.size() - 1, change);
}

Table& Table::repeat_rows(std::size_t count) {
  repeat_rows_ = count;
  return *this;
}

Table& Table::align(Align align) {
  align_ = align;
  return *this;
}

Table& Table::spacing(double before, double after) {
  space_before_ = before;
  space_after_ = after;
  return *this;
}

double Table::width() const { return std::accumulate(widths_.begin(), widths_.end(), 0.0); }

// Example: blocks 24 and 12 tall, the first with 6 after, the second with 4 before, give tops 0
// and 34 and a height of 46.
double Table::stack(const Cell& cell, double inner, std::vector<double>* tops) {
  double height = 0;
  double previous_after = 0;
  for (std::size_t i = 0; i < cell.blocks.size(); ++i) {
    Flowable& block = *cell.blocks[i];
    if (i > 0) height += previous_after + block.space_before();
    if (tops) tops->push_back(height);
    height += block.wrap(inner);
    previous_after = block.space_after();
  }
  return height;
}

double Table::wrap(double width) {
  frame_width_ = width;
  heights_.clear();
  for (const auto& row : rows_) {
    double height = row->min_height;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      Cell& cell = row->cells[c];
      const Padding& pad = cell.style.padding;
      // The inner width is the column minus side padding; a 100 pt column with default padding
      // gives 88, and the row is at least 3 + content + 3.
      height = std::max(height, pad.top + stack(cell, widths_[c] - pad.left - pad.right, nullptr) + pad.bottom);
    }
    heights_.push_back(height);
  }
  return std::accumulate(heights_.begin(), heights_.end(), 0.0);
}

void Table::draw_cell(Canvas& canvas, const Cell& cell, double x, double top, double width, double height) const {
  const Padding& pad = cell.style.padding;
  std::vector<double> tops;
  const double content = stack(cell, width - pad.left - pad.right, &tops);
  // Example: row 40, padding 3 + 3, content 24 leave room 10; Middle shifts by 5, Bottom by 10.
  const double room = height - pad.top - pad.bottom - content;
  const double shift = cell.style.valign == VAlign::Middle ? room / 2 : cell.style.valign == VAlign::Bottom ? room : 0;
  for (std::size_t i = 0; i < cell.blocks.size(); ++i) {
    // tops was filled by the stack call above, which wrapped the blocks again at the same inner
    // width, so each block draws at its own offset.
    cell.blocks[i]->draw(canvas, x + pad.left, top - pad.top - shift - tops[i]);
  }
}

void Table::draw(Canvas& canvas, double x, double top) const {
  const double total = width();
  double left = x;
  // The frame width is the one of the last wrap(); for example a frame of 450 and a total of 300
  // centred shift the table 75 to the right.
  if (align_ == Align::Center) left += (frame_width_ - total) / 2;
  if (align_ == Align::Right) left += frame_width_ - total;

  // Backgrounds first, then contents, then lines, so that no background
  // covers a neighbour's line.
  for (int pass = 0; pass < 3; ++pass) {
    double row_top = top;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const double height = heights_[r];
      double cell_left = left;
      for (std::size_t c = 0; c < widths_.size(); ++c) {
        const Cell& cell = rows_[r]->cells[c];
        const double w = widths_[c];
        const double bottom = row_top - height;
        const CellStyle& s = cell.style;
        // Filling every background before any content or line stops a later cell's rectangle from
        // covering lines already drawn.
        if (pass == 0 && s.background) canvas.rect(cell_left, bottom, w, height, *s.background);
        if (pass == 1) draw_cell(canvas, cell, cell_left, row_top, w, height);
        if (pass == 2) {
          if (s.top) canvas.line(cell_left, row_top, cell_left + w, row_top, *s.top);
          if (s.bottom) canvas.line(cell_left, bottom, cell_left + w, bottom, *s.bottom);
          if (s.left) canvas.line(cell_left, row_top, cell_left, bottom, *s.left);
          if (s.right) canvas.line(cell_left + w, row_top, cell_left + w, bottom, *s.right);
        }
        cell_left += w;
      }
      row_top -= height;
    }
  }
}

double Table::first_part_height(double width) {
  wrap(width);
  // This is the header rows plus one more, or all rows when the table is shorter.
  const std::size_t rows = std::min(heights_.size(), repeat_rows_ + 1);
  return std::accumulate(heights_.begin(), heights_.begin() + static_cast<std::ptrdiff_t>(rows), 0.0);
}

Story Table::split(double width, double height) {
  wrap(width);
  // Rows are taken greedily while their heights fit, with 1e-6 of slack.
  const std::size_t header = std::min(repeat_rows_, rows_.size());
  double used = 0;
  std::size_t fitting = 0;
  while (fitting < rows_.size() && used + heights_[fitting] <= height + 1e-6) used += heights_[fitting++];
  // The first part must hold a row beyond the header, and leave one for the second.
  if (fitting <= header || fitting >= rows_.size()) return {};
  // Example: 2 header rows, 10 rows, 5 fitting: the first part holds rows 0–4, the second rows 0,
  // 1 and 5–9.
  std::vector<std::shared_ptr<Row>> first(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(fitting));
  std::vector<std::shared_ptr<Row>> rest(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(header));
  rest.insert(rest.end(), rows_.begin() + static_cast<std::ptrdiff_t>(fitting), rows_.end());
  Story parts;
  auto head = std::unique_ptr<Table>(new Table(*this, std::move(first)));
  // The space after goes only to the last part, and the space before only to the first.
  head->space_after_ = 0;
  auto tail = std::unique_ptr<Table>(new Table(*this, std::move(rest)));
  tail->space_before_ = 0;
  parts.push_back(std::move(head));
  parts.push_back(std::move(tail));
  return parts;
}

}  // namespace qs::documents::pdf
