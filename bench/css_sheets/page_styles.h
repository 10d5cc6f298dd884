// The texts of the <style> elements of an HTML page, found with the document parser.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> page_style_sheets(const std::string &html);
// The sample pages of the conformance data folder: file name and contents.
std::vector<std::pair<std::string, std::string>> sample_pages(const char *testdata_dir);
