// DOMParser: parseFromString parses a whole HTML document (or, for an XML or SVG type,
// a fragment) into a tree of its own that script owns. Its scripts never run, and its
// nodes own their strings, so they may move into the page's document.
#include "dom_state.h"
#include "natives.h"
#include "qb_text.h"
#include "tree_changes.h"

namespace qb::js {

namespace {

// A null `node` gives null, and a null `name` matches the first child of any element kind. For
// children in the order comment, text, `svg`, a null `name` returns the `svg`.
qb_node *first_child_element(qb_node *node, const char *name)
{
  for (qb_node *child = node ? node->first_child : nullptr; child; child = child->next_sibling)
    if (child->kind == QB_NODE_ELEMENT && (!name || qb_node_is_element_named(child, name)))
      return child;
  return nullptr;
}

// The wrapper is stored as a plain enumerable value, so it is not updated when script later
// changes the tree. Callers may pass a null `node`, as they do for `head` and `body` when no html
// element was found.
bool define_node(JSContext *cx, qb_js *page, JS::HandleObject object, const char *name, qb_node *node)
{
  JS::RootedValue value(cx);
  return wrap_node(cx, page, node, &value) && JS_DefineProperty(cx, object, name, value, JSPROP_ENUMERATE);
}

// The snapshot properties of an HTML document: its html, head and body elements and
// the text of its first title.
bool define_document_parts(JSContext *cx, qb_js *page, JS::HandleObject object, qb_node *document)
{
  qb_node *html = qb_node_find_first_element(document, "html");
  qb_node *title = qb_node_find_first_element(document, "title");
  char *title_text = title ? qb_node_collect_text(title) : g_strdup("");
  JS::RootedValue text(cx);
  // The result is kept in `ok` instead of returning at once, so that `title_text` is freed on
  // failure too. Both ways of making it use the GLib allocator, so one `g_free` serves both.
  bool ok = set_string(cx, &text, title_text) && JS_DefineProperty(cx, object, "title", text, JSPROP_ENUMERATE);
  g_free(title_text);
  return ok && define_node(cx, page, object, "documentElement", html) &&
         define_node(cx, page, object, "head", html ? qb_node_find_first_element(html, "head") : nullptr) &&
         define_node(cx, page, object, "body", html ? qb_node_find_first_element(html, "body") : nullptr);
}

bool parse_from_string(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Set first, so that each later return of true without a document gives script null.
  args.rval().setNull();
  qb_js *page = current_page(cx);
  Utf8Text text, type;
  if (!page || !arg_utf8(cx, args, 0, &text))
    return unless_thrown(cx);
  // A false from `arg_utf8` may mean an exception, which the next line checks. Without one, `xml`
  // is false and the text is parsed as HTML.
  bool xml = arg_utf8(cx, args, 1, &type) && is_xml_type(type.view());
  if (!unless_thrown(cx) || !within_parse_limits(cx, text.view()))
    return false;
  return parse_document(cx, page, text.view(), xml, args.rval());
}

bool construct(JSContext *cx, unsigned argc, JS::Value *vp)
{
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject parser(cx, JS_NewPlainObject(cx));
  if (!parser || !JS_DefineFunction(cx, parser, "parseFromString", parse_from_string, 2, JSPROP_ENUMERATE))
    return false;
  args.rval().setObject(*parser);
  return true;
}

} // namespace

// A case-sensitive substring test: `image/svg+xml` and `application/xhtml+xml` match, `text/html`
// does not.
bool is_xml_type(std::string_view type)
{
  return type.find("xml") != std::string_view::npos || type.find("svg") != std::string_view::npos;
}

bool parse_document(JSContext *cx, qb_js *page, std::string_view text, bool xml, JS::MutableHandleValue out)
{
  out.setNull();
  // The parsers take NUL-terminated text.
  std::string copy(text);
  gssize length = static_cast<gssize>(copy.size());
  qb_node *document = xml ? qb_html_parse_fragment_in(nullptr, copy.c_str(), length)
                          : qb_html_parse(copy.c_str(), length);
  // A parser that yields no tree is not an error: the caller gets true with `out` still null.
  if (!document)
    return true;
  mark_scripts_started(document);
  qb_node_own_strings_deep(document);
  // The failure returns below do not free `document`, so the page has to own it before anything
  // else can fail.
  adopt_new_node(page, document);
  if (!wrap_node(cx, page, document, out) || !out.isObject())
    return false;
  JS::RootedObject object(cx, &out.toObject());
  if (xml ? !define_node(cx, page, object, "documentElement", first_child_element(document, nullptr))
          : !define_document_parts(cx, page, object, document))
    return false;
  // Defined on the wrapper itself, 9 (a document node) hides the `nodeType` accessor that wrappers
  // inherit from the shared prototype.
  return JS_DefineProperty(cx, object, "nodeType", 9, JSPROP_ENUMERATE);
}

bool install_dom_parser(JSContext *cx, JS::HandleObject global)
{
  JSFunction *function = JS_NewFunction(cx, construct, 0, JSFUN_CONSTRUCTOR, "DOMParser");
  if (!function)
    return false;
  // Rooted because creating `proto` and defining properties can run the garbage collector.
  JS::RootedObject constructor(cx, JS_GetFunctionObject(function));
  JS::RootedObject proto(cx, JS_NewPlainObject(cx));
  return proto && JS_DefineProperty(cx, constructor, "prototype", proto, JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, proto, "constructor", constructor, 0) &&
         JS_DefineProperty(cx, global, "DOMParser", constructor, 0);
}

} // namespace qb::js
