// The inspection report: the boxes of the elements a selector matches, and the stack
// of boxes under a page point, each with its geometry and chosen computed values.
#include "headless.h"

#include "qb_css_match.h"
#include "qb_css_selector.h"
#include "qb_style.h"
#include "qb_tree_walk.h"

#include <cstdio>
#include <vector>

namespace {

// Counted in bytes and applied to the value text alone; the indent and the padded name column come
// on top.
constexpr size_t kMaxPropertyValue = 159;
// This cap covers the whole "  grow=" text: the prefix takes 7 of the 31 bytes, which leaves 24
// for the value.
constexpr size_t kMaxGrowText = 31;

// The computed values the report shows, in this order, where the style has them.
constexpr qb_css_property kReportedProperties[] = {
    QB_CSS_PROP_DISPLAY,    QB_CSS_PROP_POSITION,       QB_CSS_PROP_BOX_SIZING,      QB_CSS_PROP_WIDTH,
    QB_CSS_PROP_HEIGHT,     QB_CSS_PROP_MIN_WIDTH,      QB_CSS_PROP_MAX_WIDTH,       QB_CSS_PROP_MIN_HEIGHT,
    QB_CSS_PROP_MAX_HEIGHT, QB_CSS_PROP_FLEX_DIRECTION, QB_CSS_PROP_JUSTIFY_CONTENT, QB_CSS_PROP_ALIGN_ITEMS,
    QB_CSS_PROP_ALIGN_SELF, QB_CSS_PROP_FLEX_GROW,      QB_CSS_PROP_FLEX_SHRINK,     QB_CSS_PROP_FLEX_BASIS,
    QB_CSS_PROP_GAP,        QB_CSS_PROP_FONT_SIZE,      QB_CSS_PROP_COLOR,           QB_CSS_PROP_BACKGROUND_COLOR,
};

// The limit is a byte count, and text at or under it comes back unchanged.
std::string truncated(std::string text, size_t limit)
{
  if (text.size() > limit)
    text.resize(limit);
  return text;
}

// The array is indexed by the QB_SIDE_ constants and printed in CSS order: top, right, bottom,
// left. The name is padded to 15 columns so that the numbers line up with the property rows.
void append_sides(std::string &out, const char *name, const double sides[4])
{
  out += headless_printf("    %-15s T%g R%g B%g L%g\n", name, sides[QB_SIDE_TOP], sides[QB_SIDE_RIGHT],
                         sides[QB_SIDE_BOTTOM], sides[QB_SIDE_LEFT]);
}

void append_properties(std::string &out, const qb_style *style)
{
  // A box may carry no style; it then gets no property rows at all.
  if (!style)
    return;
  for (qb_css_property property : kReportedProperties) {
    // The style's table is indexed by the property itself, and a null entry means the style holds
    // no value for it, so that row is left out.
    const qb_css_value *value = style->values[property];
    if (value)
      out += headless_printf("    %-15s %s\n", qb_css_prop_name(property),
                             truncated(headless_format_value(value), kMaxPropertyValue).c_str());
  }
}

// Lists the direct children only, in sibling order and numbered from 0. A box without children
// gets no heading either.
void append_children(std::string &out, const qb_box *box)
{
  if (!box->first_child)
    return;
  out += "    children:\n";
  int number = 0;
  for (const qb_box *child = box->first_child; child; child = child->next_sibling) {
    std::string grow;
    // A child without a style, or without a flex-grow value, leaves the grow text empty, so its
    // row simply ends after the label.
    const qb_css_value *flex_grow = child->style ? child->style->values[QB_CSS_PROP_FLEX_GROW] : nullptr;
    if (flex_grow)
      grow = truncated("  grow=" + headless_format_value(flex_grow), kMaxGrowText);
    out += headless_printf("      [%d] at %g,%g  %g x %g  <%s>%s\n", number++, child->x, child->y, child->width,
                           child->height, headless_node_label(child->node).c_str(), grow.c_str());
  }
}

// Climbs the parent links from the box and puts each label in front of the text so far, so the
// path reads from the root down: "p", then "body > p", then "html > body > p".
void append_path(std::string &out, const qb_box *box)
{
  std::string path;
  for (const qb_box *at = box; at; at = at->parent)
    path = at == box ? headless_node_label(at->node) : headless_node_label(at->node) + " > " + path;
  out += "    path            " + path + "\n";
}

// Writes one box's full section. Width and height are the content size, so the border box adds
// padding and border on both sides: 100 wide with padding 10 and border 1 gives 122. Its corner is
// x and y moved in by the left and top margins: x 8 with a left margin of 5 gives 13.
void headless_inspect_element(std::string &out, const qb_box *box)
{
  const double *m = box->margin;
  const double *p = box->padding;
  const double *b = box->border;
  out += headless_printf("  <%s>\n", headless_node_label(box->node).c_str());
  out += headless_printf("    content         %g x %g  (at %g,%g)\n", box->width, box->height, box->x, box->y);
  out += headless_printf("    border-box      %g x %g  (at %g,%g)\n",
                         p[QB_SIDE_LEFT] + box->width + p[QB_SIDE_RIGHT] + b[QB_SIDE_LEFT] + b[QB_SIDE_RIGHT],
                         p[QB_SIDE_TOP] + box->height + p[QB_SIDE_BOTTOM] + b[QB_SIDE_TOP] + b[QB_SIDE_BOTTOM],
                         box->x + m[QB_SIDE_LEFT], box->y + m[QB_SIDE_TOP]);
  append_sides(out, "margin", m);
  append_sides(out, "border", b);
  append_sides(out, "padding", p);
  append_properties(out, box->style);
  append_children(out, box);
  append_path(out, box);
}

// Every element of the tree, in document order, that some selector of the list matches.
void headless_match_selectors(qb_node *root, const GPtrArray *selectors, std::vector<qb_node *> &matches)
{
  qb::walk_subtree(root, qb::kUnlimitedDepth, [&](qb_node *node, int) {
    // Text nodes and elements without a name are passed over before any selector is tried.
    if (node->kind == QB_NODE_ELEMENT && node->name) {
      for (guint i = 0; i < selectors->len; i++) {
        if (qb_css_selector_matches(static_cast<const qb_css_selector *>(g_ptr_array_index(selectors, i)), node)) {
          matches.push_back(node);
          // One match is enough: without this, an element that fits two selectors of a list such
          // as "div, .a" would be reported twice.
          break;
        }
      }
    }
    return true;
  });
}

// The first box of the subtree below `box` (pre-order, the box itself excluded) made
// for `node`.
const qb_box *headless_box_for_node(const qb_box *box, const qb_node *node)
{
  const qb_box *found = nullptr;
  qb::walk_subtree(box, qb::kUnlimitedDepth, [&](const qb_box *at, int) {
    // The starting box is skipped here, so a caller that also wants it considered has to compare
    // it first.
    if (at != box && at->node == node)
      found = at;
    // Stopping at the first hit keeps a later box made for the same node from replacing it.
    return found ? qb::WalkStep::stop : qb::WalkStep::descend;
  });
  return found;
}

void append_selector_part(std::string &out, const qb_headless_page *page, const char *selector)
{
  GPtrArray *selectors = qb_css_parse_selector_list(selector);
  // A null list and an empty one are both reported as a parse failure, but the empty one still has
  // to be freed.
  if (!selectors || selectors->len == 0) {
    out += headless_printf("inspect: could not parse selector '%s'\n", selector);
    if (selectors)
      g_ptr_array_free(selectors, TRUE);
    return;
  }
  std::vector<qb_node *> matches;
  headless_match_selectors(page->document, selectors, matches);
  // The matches point at nodes of the page's document, not into the selectors, so the list can go
  // before they are printed.
  g_ptr_array_free(selectors, TRUE);
  out += headless_printf("inspect: '%s' matched %u element(s)\n", selector, static_cast<unsigned>(matches.size()));
  unsigned number = 0;
  for (qb_node *element : matches) {
    out += headless_printf("\n--- match %u ---\n", ++number);
    const qb_box *root = page->box_root;
    // The root is compared separately because the search below leaves out the box it starts from.
    // A page without a box tree gives no box for any match, and each is then listed by its label
    // alone.
    const qb_box *box = !root ? nullptr : root->node == element ? root : headless_box_for_node(root, element);
    if (box)
      headless_inspect_element(out, box);
    else
      out += headless_printf("  <%s>\n    (not in layout: display:none or non-rendered)\n",
                             headless_node_label(element).c_str());
  }
}

void append_point_part(std::string &out, const qb_headless_page *page, const char *point)
{
  double x = 0;
  double y = 0;
  // Blanks around the comma are accepted, so "10,20" and "10 , 20" both read as two numbers, while
  // "10" yields one and is refused.
  if (sscanf(point, "%lf , %lf", &x, &y) != 2) {
    out += headless_printf("inspect-at: bad coordinate '%s' (expected X,Y)\n", point);
    return;
  }
  out += headless_printf("inspect-at: %g,%g\n", x, y);
  const qb_box *hit = page->box_root ? qb_box_hit_test(page->box_root, x, y) : nullptr;
  // A hit on a box that has no node is reported the same way as no hit.
  if (!hit || !hit->node) {
    out += "  (no element at point)\n";
    return;
  }
  out += "  stack (innermost first):\n";
  int depth = 0;
  // The empty string is padded to twice the depth: the hit box is indented by 0 extra columns, its
  // parent by 2, the next by 4.
  for (const qb_box *at = hit; at; at = at->parent, depth++)
    out += headless_printf("    %*s<%s>  at %g,%g  %g x %g\n", 2 * depth, "", headless_node_label(at->node).c_str(),
                           at->x, at->y, at->width, at->height);
  out += "\n";
  headless_inspect_element(out, hit);
}

} // namespace

// The two parts are independent, and the selector part comes first when both are asked for. With
// neither option set the report is empty. It reads the document and the box tree, so it must run
// before the page gives them up.
std::string headless_inspection_report(qb_headless_page *page, const qb_headless_options *options)
{
  std::string out;
  if (options->inspect_selector && *options->inspect_selector)
    append_selector_part(out, page, options->inspect_selector);
  if (options->inspect_at && *options->inspect_at)
    append_point_part(out, page, options->inspect_at);
  return out;
}
