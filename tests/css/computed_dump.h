// Computed-style dump of chosen properties of the elements that carry an id.
#pragma once

#include "qb_dom.h"
#include "qb_style.h"

#include <string>
#include <vector>

// Parses the page, computes styles with its <style> sheets and prints one line per
// element with an id ("#id: prop=value ..."), then one per kept pseudo-element.
std::string computed_style_dump(const std::string &html, const std::vector<std::string> &props);
// The property names listed in a leading "<!-- props: a b c -->" comment.
std::vector<std::string> dump_props_of(const std::string &html);
// Parses the text of every <style> element under `node`, in document order.
void collect_style_element_sheets(qb_node *node, std::vector<qb_css_stylesheet *> &sheets);
