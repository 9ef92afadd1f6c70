// The page's figures, each built from plain values into an SVG image with a
// caption that says what to read from it. Every data mark (a bar, a point
// with its interval, a histogram bin, a marked value) is an element of
// class "mark", so that a reader of the image can count them.
#pragma once

#include <string>
#include <vector>

namespace halvorne::page {

struct figure {
  std::string name;     // also the file name of the image alone: NAME.svg
  std::string title;
  std::string svg;      // the whole image
  std::string caption;  // plain text
  int marks = 0;        // elements of class "mark" in svg
};

// The eigenvalues of S (largest first), their share of the variance as the
// bars' labels, the component tested (0 for the first) singled out, and
// the ratio of its eigenvalue to its neighbours'.
struct scree_values {
  std::vector<double> eigenvalues;
  int tested = 0;
};
figure scree_figure(const scree_values& values);

// One variable's coefficient (for the isometric b, sqrt(p) times the
// element of the component), its interval at the level, the value that
// means "as b" (1 for every variable of a b without zeros) and its mark:
// '+' interval above reference, '-' below, '=' covering it.
struct coefficient_row {
  std::string name;
  double estimate = 0.0;
  double low = 0.0;
  double high = 0.0;
  double reference = 1.0;
  char mark = '=';
};
struct coefficient_values {
  std::vector<coefficient_row> rows;
  double level = 0.95;
  // "coefficient" or, where b has zeros, "element of the component".
  std::string quantity = "coefficient";
  int tested = 0;
};
figure coefficient_figure(const coefficient_values& values);

// The confidence region of the tested component: toward each other
// component, the half-angle of the region (degrees; not determined where the
// region takes in every direction toward it) and b's angle toward it.
struct region_row {
  int component = 0;  // 0 for the first
  bool determined = true;
  double half_angle = 0.0;
  double b_angle = 0.0;
};
struct region_values {
  int tested = 0;
  std::vector<region_row> rows;
  double level = 0.95;
  double b_angle = 0.0;  // b's angle from the tested component, degrees
  // Half-angles from this on (degrees) mean poor separation.
  double poor_separation = 30.0;
};
figure region_figure(const region_values& values);

// The chi-square density with df degrees of freedom, the observed statistic
// and the critical value at the level, and the statistics of the bootstrap
// replicates (empty without the bootstrap) as a histogram over it.
struct chi_square_values {
  int df = 1;
  double observed = 0.0;
  double critical = 0.0;
  double level = 0.95;
  std::vector<double> replicates;
};
figure chi_square_figure(const chi_square_values& values);

// The coefficients of each group and of the pooled within-group matrix, one
// panel each, on one scale and with the variables in one order.
struct group_panel {
  std::string name;
  coefficient_values coefficients;
};
figure group_figure(const std::vector<group_panel>& panels);

// A figure as a file of its own: the XML declaration, then the image.
std::string svg_file(const figure& made);

// The density of chi-square with df (1 or more) degrees of freedom at x.
double chi_square_density(double x, int df);

}  // namespace halvorne::page
