// The html5lib tree-construction data as a table test: each case is parsed into
// the document tree and the tree is printed in html5lib's format.
//
// Adapter rules (what the document tree does not hold by design):
// - the tree keeps no doctype node, so "<!DOCTYPE ...>" lines of the expected
//   documents are left out of the comparison;
// - element namespaces come from the parse bridge's record of foreign elements;
// - a template's children are its content, printed under a "content" line.
// The parser runs with scripting off: cases marked #script-on are skipped (not
// counted); cases marked #script-off and unmarked cases run.
#include "../../dom/html_parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qb::dom::ElementNamespace;
using qb::dom::ForeignElements;

struct TreeCase {
  std::string id; // file name and 1-based index, "tests1.dat#3"
  std::string data;
  std::string fragment_context; // empty: a whole document
  bool script_on = false;
  std::string expected;
};

// The last line gets no newline, which print_children matches by removing its own.
std::string join_lines(const std::vector<std::string> &lines)
{
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i)
      out += '\n';
    out += lines[i];
  }
  return out;
}

// Reads the file line by line, with section naming the header last seen. Lines under #data and
// #document are collected and stored when the case ends; lines under the error headers are
// dropped.
std::vector<TreeCase> read_cases(const fs::path &file)
{
  static const std::set<std::string> kHeaders = {
      "#data", "#errors", "#new-errors", "#document", "#document-fragment", "#script-off", "#script-on"};
  std::ifstream in(file);
  std::vector<TreeCase> cases;
  std::string line, section;
  std::vector<std::string> data, doc;
  // A case has no end marker, so this runs when the next #data begins and once more at the end of
  // the file. On the very first #data there is no case yet and it does nothing.
  auto finish = [&] {
    if (cases.empty())
      return;
    // The blank line between two cases is read as part of #document and has to go before
    // comparing. Blank lines further up belong to text nodes and stay.
    while (!doc.empty() && doc.back().empty())
      doc.pop_back();
    cases.back().data = join_lines(data);
    std::vector<std::string> kept;
    // rfind with position 0 tests only the start of the line, so a doctype inside a text or a
    // comment is kept.
    for (const std::string &l : doc)
      if (l.rfind("| <!DOCTYPE", 0) != 0)
        kept.push_back(l);
    cases.back().expected = join_lines(kept);
    data.clear();
    doc.clear();
  };
  while (std::getline(in, line)) {
    // A header has to be the whole line. A "#data" line inside a #data section is taken as input
    // of the case, not as the start of a new one.
    if (kHeaders.count(line) && (line != "#data" || section != "#data")) {
      if (line == "#data") {
        finish();
        cases.push_back({});
        // The case is already in the vector, so its size is the 1-based index. Cases that are
        // skipped later are numbered too, which keeps the ids in step with the file.
        cases.back().id = file.filename().string() + "#" + std::to_string(cases.size());
      }
      if (line == "#script-on")
        cases.back().script_on = true;
      section = line;
      continue;
    }
    if (section == "#data")
      data.push_back(line);
    else if (section == "#document-fragment")
      cases.back().fragment_context = line;
    else if (section == "#document")
      doc.push_back(line);
  }
  // The last case is followed by no #data, so it is completed separately.
  finish();
  return cases;
}

// Output collects in out_ and is never cleared, so one printer serves one tree. The map of foreign
// elements is held by reference and has to outlive the printer.
class Html5libPrinter {
public:
  explicit Html5libPrinter(const ForeignElements &foreign) : foreign_(foreign) {}

  // The parent itself is not printed; its children start at depth 0, for a document as for a
  // fragment.
  std::string print_children(const qb_node *parent)
  {
    for (const qb_node *c = parent->first_child; c; c = c->next_sibling)
      print(c, 0);
    std::string text = out_.str();
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    return text;
  }

private:
  // Each level adds two blanks after the bar: depth 2 gives "|     <p>". A newline inside the
  // content is written as it is, so the following lines carry no bar.
  void line(int depth, const std::string &content) { out_ << "| " << std::string(2 * depth, ' ') << content << '\n'; }

  ElementNamespace ns_of(const qb_node *node) const
  {
    // The map records foreign elements only, so a node that is not in it is an HTML element.
    auto it = foreign_.find(node);
    return it == foreign_.end() ? ElementNamespace::html : it->second;
  }

  // Foreign elements show adjusted attributes as "prefix local".
  static std::string attribute_label(const std::string &name, bool foreign)
  {
    static const std::set<std::string> kAdjusted = {"xlink:actuate", "xlink:arcrole", "xlink:href", "xlink:role",
                                                    "xlink:show",    "xlink:title",   "xlink:type", "xml:lang",
                                                    "xml:space",     "xmlns:xlink"};
    if (foreign && name == "xmlns")
      return "xmlns xmlns";
    if (foreign && kAdjusted.count(name)) {
      std::string label = name;
      // Each listed name contains a colon, so find always succeeds: "xlink:href" becomes "xlink
      // href". On an HTML element the name keeps its colon.
      label[label.find(':')] = ' ';
      return label;
    }
    return name;
  }

  void print_element(const qb_node *node, int depth)
  {
    ElementNamespace ns = ns_of(node);
    std::string prefix = ns == ElementNamespace::svg ? "svg " : ns == ElementNamespace::mathml ? "math " : "";
    line(depth, "<" + prefix + node->name + ">");
    std::vector<std::string> attrs;
    for (const qb_attr *a = node->attrs; a; a = a->next)
      attrs.push_back(attribute_label(a->name, ns != ElementNamespace::html) + "=\"" + a->value + "\"");
    // The expected trees list attributes in sorted order, while the node keeps its own. Sorting
    // the finished labels means the adjusted form with the blank decides the place.
    std::sort(attrs.begin(), attrs.end());
    for (const std::string &a : attrs)
      line(depth + 1, a);
    int child_depth = depth + 1;
    // A template at depth 1 prints "content" at depth 2 and its children at depth 3. A template
    // element in SVG or MathML is printed like any other.
    if (ns == ElementNamespace::html && std::string(node->name) == "template") {
      line(depth + 1, "content");
      child_depth = depth + 2;
    }
    for (const qb_node *c = node->first_child; c; c = c->next_sibling)
      print(c, child_depth);
  }

  void print(const qb_node *node, int depth)
  {
    switch (node->kind) {
    case QB_NODE_ELEMENT:
      print_element(node, depth);
      break;
    case QB_NODE_TEXT:
      line(depth, std::string("\"") + node->text + "\"");
      break;
    case QB_NODE_COMMENT:
      line(depth, std::string("<!-- ") + node->text + " -->");
      break;
    // Other node kinds print nothing, and neither do their children.
    default:
      break;
    }
  }

  const ForeignElements &foreign_;
  std::ostringstream out_;
};

std::string run_case(const TreeCase &c)
{
  ForeignElements foreign;
  qb_node *root;
  if (c.fragment_context.empty()) {
    root = qb::dom::parse_document(c.data.data(), c.data.size(), &foreign);
  } else {
    std::string context = c.fragment_context;
    ElementNamespace ns = ElementNamespace::html;
    // "svg path" is split into the SVG namespace and the context element "path"; a context without
    // a prefix is an HTML element.
    if (context.rfind("svg ", 0) == 0) {
      ns = ElementNamespace::svg;
      context = context.substr(4);
    } else if (context.rfind("math ", 0) == 0) {
      ns = ElementNamespace::mathml;
      context = context.substr(5);
    }
    root = qb::dom::parse_fragment(context.c_str(), ns, c.data.data(), c.data.size(), &foreign);
  }
  // Lines of an expected tree begin with a bar, so this text matches none of them and the case
  // counts as failed.
  if (!root)
    return "(parse failed)";
  // Printing has to come before the free: it walks the nodes and looks them up in foreign by their
  // address.
  std::string printed = Html5libPrinter(foreign).print_children(root);
  qb_node_free(root);
  return printed;
}

std::set<std::string> read_expected_failures(const fs::path &file)
{
  std::set<std::string> ids;
  // If the file cannot be opened, the set stays empty and every failing case is then reported as
  // unexpected.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    // The id ends at the first blank and a remark may follow it. Without a blank, find returns
    // npos and the whole line is the id.
    ids.insert(line.substr(0, line.find(' ')));
  }
  return ids;
}

// Differences count in both directions: a failing case that is not listed and a passing case that
// is listed both fail the test. Listed failures add to the printed total only.
TEST(Html5libTreeConstruction, MatchesExpectedFailureList)
{
  fs::path dir = fs::path(QB_TESTDATA_DIR) / "html5lib-tests" / "tree-construction";
  // Stops the test with the path shown; the directory iterator below would throw on a missing
  // directory.
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> files;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".dat")
      files.push_back(entry.path());
  // Directory iteration has no fixed order, so sorting keeps reports the same from run to run.
  std::sort(files.begin(), files.end());

  std::set<std::string> expected_failures =
      read_expected_failures(fs::path(QB_TEST_SOURCE_DIR) / "html5lib_tree_expected_failures.txt");
  int passed = 0, failed = 0;
  std::vector<std::string> unexpected_failures, unexpected_passes;
  // Setting the variable to any value, even an empty one, turns the output on.
  const bool verbose = g_getenv("QB_HTML5LIB_VERBOSE") != nullptr;
  for (const fs::path &file : files) {
    for (const TreeCase &c : read_cases(file)) {
      if (c.script_on)
        continue;
      std::string actual = run_case(c);
      bool ok = actual == c.expected;
      ok ? ++passed : ++failed;
      bool listed = expected_failures.count(c.id) > 0;
      if (!ok && !listed)
        unexpected_failures.push_back(c.id);
      if (ok && listed)
        unexpected_passes.push_back(c.id);
      if (!ok && verbose)
        std::cerr << "FAIL " << c.id << "\n#data\n"
                  << c.data << "\n#context " << c.fragment_context << "\n#expected\n"
                  << c.expected << "\n#actual\n"
                  << actual << "\n\n";
    }
  }
  std::cout << "html5lib tree-construction: " << passed << " passed, " << failed << " failed" << std::endl;
  // Failures are added after all files have run, so one bad case does not hide the others or the
  // summary.
  for (const std::string &id : unexpected_failures)
    ADD_FAILURE() << "unexpected failure: " << id;
  for (const std::string &id : unexpected_passes)
    ADD_FAILURE() << "unexpected pass (remove it from the list): " << id;
}

} // namespace
