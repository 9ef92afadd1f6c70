// What the figures share: their sizes, axes with ticks and labels, markers
// of three shapes, and legends that wrap within the figure's width.
#pragma once

#include <string>
#include <vector>

#include "page/axis.h"
#include "page/svg.h"

namespace halvorne::page {

inline constexpr double FIGURE_WIDTH = 440.0;
inline constexpr double TICK_FONT = 12.0;
inline constexpr double LABEL_FONT = 13.0;

// Ticks and their labels under a horizontal axis at y from left to right
// (labels centred, their baseline 1.4 font sizes below), grid lines up to
// grid_top when it is above y, and label centred under the tick labels.
void draw_horizontal_axis(svg_writer& svg, const axis_ticks& ticks, double left, double right,
                          double y, double grid_top, const std::string& label);

// Ticks and right-aligned labels left of a vertical axis at x from bottom
// to top, grid lines to grid_right when it is right of x, and label above
// the axis, starting at label_left.
void draw_vertical_axis(svg_writer& svg, const axis_ticks& ticks, double bottom, double top,
                        double x, double grid_right, const std::string& label, double label_left);

// The widest of labels at size.
double widest(const std::vector<std::string>& labels, double size);

enum class marker { circle, up, down, diamond };

// A filled marker centred on (x, y), about size across.
void draw_marker(svg_writer& svg, marker shape, double x, double y, double size,
                 const std::string& colour, attributes extra = {});

struct legend_entry {
  enum class kind { swatch, hatched, line, dashed, point } look = kind::swatch;
  std::string colour;
  marker shape = marker::circle;  // for kind::point
  std::string text;
};

// The entries in rows from left to right between left and right, the first
// row's top at top; returns the height taken.
double draw_legend(svg_writer& svg, const std::vector<legend_entry>& entries, double left,
                   double right, double top);

// The height draw_legend would take.
double legend_height(const std::vector<legend_entry>& entries, double left, double right);

// A number for a label: significant digits of "%g", as a person writes it.
std::string short_number(double value, int digits = 3);

}  // namespace halvorne::page
