// Writes the fixture's page, with groups, and each of its figures as an
// SVG file, for the browser test: write_fixture_page PAGE SVG_DIR.
#include <cstdio>
#include <fstream>
#include <string>

#include "fixture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_fixture_page PAGE SVG_DIR\n");
    return 2;
  }
  using namespace halvorne::page;
  page_document document = fixture::example_document(true);
  std::ofstream(argv[1], std::ios::binary) << report_page(document);
  for (const figure& made : page_figures(document))
    std::ofstream(std::string(argv[2]) + "/" + made.name + ".svg", std::ios::binary) << svg_file(made);
  return 0;
}
