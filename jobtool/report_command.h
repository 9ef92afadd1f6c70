// halvorne-job report: the verdict of test drawn as one self-contained HTML
// page, and each of its figures as an SVG file of its own.
#pragma once

#include <string>

#include "jobtool/test_command.h"
#include "page/page_document.h"

namespace halvorne::jobtool {

struct test_report;

struct report_options {
  test_options test;
  std::string output;         // the page; empty: standard output
  std::string svg_directory;  // empty: no SVG files
};

// What the page shows, from the same results the JSON of test is written
// from; written, when given, is the date the provenance carries.
page::page_document page_document_of(const test_report& report, const std::string& written);

// The date SOURCE_DATE_EPOCH asks for, as "2027-01-01T00:00:00Z"; empty
// when it is not set. Throws refusal when it is not a number of seconds.
std::string date_asked_for();

// Reads and analyses data as test does, then writes the page (and the SVG
// files). Returns 0; throws refusal when the table cannot be read or
// analysed or a file cannot be written.
int report_table(const std::string& data, const report_options& options);

}  // namespace halvorne::jobtool
