// The scopes around every entry into page script: the page kept from being freed while
// its script is on the stack, and the time budget.
#include "engine/engine_parts.h"
#include "host.h"
#include "dom/nodes/tree_place.h"
#include "qb_pages.h"
#include "qb_style.h"

#include <cstdarg>

namespace qb::js {

namespace {

constexpr int64_t kLateEntryUs = 50000;

// A script that starts after its task spent the budget still gets a short slice (so a
// page's last words after one endless script are heard), but all those slices together
// end one more budget later.
int64_t task_deadline(qb_js *page, int64_t now, int64_t candidate)
{
  if (page->budget_task != task_number() || !page->budget_task_end) {
    page->budget_task = task_number();
    page->budget_task_end = candidate;
  }
  if (now < page->budget_task_end)
    return std::min(candidate, page->budget_task_end);
  int64_t whole = script_budget_us();
  return std::min(now + std::min(kLateEntryUs, whole), page->budget_task_end + whole);
}

} // namespace

PageUse::PageUse(qb_js *page) : page_(page)
{
  page_->entry_depth++;
}

PageUse::~PageUse()
{
  if (--page_->entry_depth == 0 && page_->free_pending)
    destroy_page(page_);
}

// NB: a nested entry keeps the earlier of the two soft deadlines, so an inner script can
// never lend the outer one more time; every outermost entry also gets the hard deadline,
// so no path into script (document installation included) can run unbounded. The
// outermost entries of one task (many scripts, observers or callbacks in a row) share
// one budget, so a page cannot multiply it; past that, scripts get only short slices.
BudgetScope::BudgetScope(qb_js *page)
    : page_(page), saved_soft_(page->soft_deadline), outermost_(page->soft_deadline == 0),
      realm_(context(), page->global.get())
{
  int64_t now = g_get_monotonic_time();
  int64_t candidate = now + script_budget_us();
  if (outermost_) {
    page_->hard_deadline = now + kHardDeadlineUs;
    page_->soft_deadline = task_deadline(page_, now, candidate);
    page_->run_malloc_baseline = 0;
    if (page_->soft_deadline <= now)
      JS_RequestInterruptCallback(context());
    watchdog_script_started();
  } else {
    page_->soft_deadline = std::min(saved_soft_, candidate);
  }
}

BudgetScope::~BudgetScope()
{
  page_->soft_deadline = saved_soft_;
  if (outermost_) {
    page_->hard_deadline = 0;
    watchdog_script_ended();
  }
}

bool may_run_script(const qb_js *page)
{
  return page && !page->halted && !page->in_pump && !page->free_pending && context_if_started();
}

std::string shown_url(const std::string &url)
{
  if (url.find('@') == std::string::npos)
    return url;
  char *shown = qb_net_url_without_userinfo(url.c_str());
  std::string text = shown ? shown : url;
  g_free(shown);
  return text;
}

const char *stop_reason(const qb_js *page)
{
  return page->halted ? "stopped: the page's scripts were halted" : "stopped: the script ran past its time budget";
}

void console_line(qb_js *page, const std::string &text)
{
  if (page && page->console.fn)
    page->console.fn(text.c_str(), page->console.data);
}

void console_printf(qb_js *page, const char *format, ...)
{
  if (!page || !page->console.fn)
    return;
  va_list args;
  va_start(args, format);
  char *text = g_strdup_vprintf(format, args);
  va_end(args);
  page->console.fn(text, page->console.data);
  g_free(text);
}

bool in_rendered_tree(const qb_node *node)
{
  const qb_node *root = tree_place(node).root;
  return root->kind == QB_NODE_DOCUMENT && !(root->flags & QB_NODE_FRAGMENT);
}

namespace {

// Past this many changed elements styling the whole document again costs less.
constexpr size_t kMaxRestyleElements = 64;

// The host is told at the first change after the flag was consumed, so that a change
// made by a script that then runs on (the window pumped from inside it) is laid out.
void mark_mutated(qb_js *page)
{
  if (page->mutated)
    return;
  page->mutated = 1;
  if (page->mutated_cb.fn)
    page->mutated_cb.fn(page->mutated_cb.data);
}

// A change at `at` (the title element or a node in it) that only the window's title
// shows: the title element is hidden, by its own style or an ancestor's, in the styles
// of the last layout. The host is told when the window listens for it.
bool changes_hidden_title(qb_js *page, const qb_node *at)
{
  if (!at || !page->title_cb.fn || !page->style_table)
    return false;
  const qb_node *title = at->kind == QB_NODE_ELEMENT ? at : at->parent;
  if (!title || !qb_node_is_element_named(title, "title"))
    return false;
  for (const qb_node *n = title; n && n->kind == QB_NODE_ELEMENT; n = n->parent) {
    auto *style = static_cast<const qb_style *>(g_hash_table_lookup(page->style_table, n));
    const char *display = style ? qb_style_keyword(style, QB_CSS_PROP_DISPLAY) : nullptr;
    if (display && strcmp(display, "none") == 0) {
      page->title_cb.fn(page->title_cb.data);
      return true;
    }
  }
  return false;
}

// Attributes that style sheets can only test on their own element (and that change no
// state of another element): a change to one restyles that element's subtree alone.
bool attribute_styles_locally(std::string_view name)
{
  return name == "class" || name == "id" || name == "style" || name == "title" || name == "hidden" ||
         name == "role" || name == "src" || name == "alt" || name == "width" || name == "height" ||
         name.starts_with("data-") || name.starts_with("aria-");
}

// The subtree of `element` (in a shown tree) is to be styled again.
void note_restyle_at(qb_js *page, qb_node *element)
{
  if (page->restyle_all)
    return;
  if (element && element->kind == QB_NODE_ELEMENT && page->restyle_elements.size() < kMaxRestyleElements)
    page->restyle_elements.push_back(element);
  else
    page->restyle_all = true;
}

} // namespace

void note_dom_changed(qb_js *page, bool structure, const qb_node *at)
{
  if (structure)
    page->dom_generation++;
  if (at && (!in_rendered_tree(at) || changes_hidden_title(page, at)))
    return;
  page->restyle_all = true;
  mark_mutated(page);
}

void note_attribute_changed(qb_js *page, qb_node *element, const char *name)
{
  if (!in_rendered_tree(element))
    return;
  if (name && attribute_styles_locally(name))
    note_restyle_at(page, element);
  else
    page->restyle_all = true;
  mark_mutated(page);
}

// NB: nodes that only joined the parent leave every style computed before valid
// outside the parent's subtree (and its later siblings'); a removal does not, since
// the styles of removed elements would stay behind under their addresses.
void note_children_added(qb_js *page, qb_node *parent)
{
  page->dom_generation++;
  if (!in_rendered_tree(parent) || changes_hidden_title(page, parent))
    return;
  note_restyle_at(page, parent);
  mark_mutated(page);
}

void note_text_changed(qb_js *page, qb_node *text)
{
  if (!in_rendered_tree(text) || changes_hidden_title(page, text))
    return;
  note_restyle_at(page, text->parent);
  mark_mutated(page);
}

ScriptOrigin *new_script_origin(qb_js *page, std::string url, std::string nonce, bool parser_inserted)
{
  for (const auto &origin : page->origins)
    if (origin->url == url && origin->nonce == nonce && origin->parser_inserted == parser_inserted)
      return origin.get();
  auto origin = std::make_unique<ScriptOrigin>();
  origin->url = std::move(url);
  origin->nonce = std::move(nonce);
  origin->parser_inserted = parser_inserted;
  page->origins.push_back(std::move(origin));
  return page->origins.back().get();
}

} // namespace qb::js
