// The document tree: nodes, attributes, document indexes, HTML parsing into the
// tree, body decoding, and serialisation back to HTML and to a debug dump.
// Main thread only.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

// ---------------------------------------------------------------------------
// Records

typedef enum {
  QB_NODE_DOCUMENT = 0, // also a document fragment when QB_NODE_FRAGMENT is set
  QB_NODE_DOCTYPE = 1,
  QB_NODE_ELEMENT = 2,
  QB_NODE_TEXT = 3,
  QB_NODE_COMMENT = 4,
} qb_node_kind;

// Bits of qb_node.flags.
typedef enum {
  QB_NODE_NAME_OWNED = 0x01,
  QB_NODE_TEXT_OWNED = 0x02,
  QB_NODE_FRAGMENT = 0x04,         // a kind-0 node standing for a document fragment
  QB_NODE_IMAGE_EVENT_DONE = 0x08, // img: its load or error event was dispatched
  QB_NODE_TEMPLATE_CONTENT = 0x10, // fragment holding a template's content (with 0x04)
  QB_NODE_QUIRKS = 0x20,           // document parsed in quirks mode
  QB_NODE_FILE_CHOSEN = 0x40,      // input: holds a native file selection (qb_form.h)
  QB_NODE_CUSTOM_VALIDITY = 0x80,  // control: holds a native custom validity message
  QB_NODE_IN_CLASS_INDEX = 0x100,  // element: listed in its document's class index
  QB_NODE_IN_TAG_INDEX = 0x200,    // element: listed in its document's tag index
  QB_NODE_DIALOG_MODAL = 0x400,    // dialog: shown modal (matches :modal) until closed
  QB_NODE_ACTIVE_MODAL = 0x800,    // element: its document's active modal (qb_form.h);
                                   // document node: its document has one
} qb_node_flags;

// Bits of qb_attr.flags.
typedef enum {
  QB_ATTR_NAME_OWNED = 0x01,
  QB_ATTR_VALUE_OWNED = 0x02,
} qb_attr_flags;

typedef struct qb_attr {
  char *name;  // never NULL
  char *value; // never NULL ("" for an attribute written without a value)
  struct qb_attr *next;
  guint8 flags; // qb_attr_flags
} qb_attr;

typedef struct qb_node qb_node;

// Run by qb_node_free with the node, while the node is still whole.
typedef void (*qb_node_free_hook)(qb_node *node);

// One class token of an element: bytes inside its current class attribute value.
typedef struct {
  const char *start;
  guint32 length;
} qb_class_token;

// The split class attribute of one element (see qb_node_has_class).
typedef struct {
  guint32 count;
  qb_class_token tokens[];
} qb_class_tokens;

struct qb_node {
  guint32 kind; // a qb_node_kind; other values are invalid nodes
  char *name;   // element tag name, doctype name; NULL otherwise
  char *text;   // character data of text and comment nodes
  qb_attr *attrs;
  qb_node *parent;
  qb_node *first_child, *last_child;
  qb_node *prev_sibling, *next_sibling;
  void *js_wrapper; // script object, held without a reference (DOM bindings)
  qb_node_free_hook free_hook;
  void *backing; // store that the tree borrows strings from (root of a parsed tree)
  void (*backing_destroy)(void *backing);
  GHashTable *id_index;          // document nodes: id -> element
  GHashTable *class_index;       // document nodes: class token -> GPtrArray of elements
  GHashTable *tag_index;         // document nodes: lower-case tag -> GPtrArray of elements
  qb_class_tokens *class_tokens; // elements: cache of the split class attribute
  guint32 flags;                 // qb_node_flags and qb_dom_state.h
  guint64 serial;                // see qb_node_serial; 0 while changed since the last read
};

// ---------------------------------------------------------------------------
// Tree

qb_node *qb_node_new_document(void);
qb_node *qb_node_new_element(char *name); // takes ownership of name (may be NULL)
qb_node *qb_node_new_text(char *text);    // takes ownership of text
qb_node *qb_node_new_comment(char *text); // takes ownership of text

void qb_node_set_name_borrow(qb_node *node, const char *name);
void qb_node_set_text_borrow(qb_node *node, const char *text);
// Takes ownership of text in every case (a NULL node frees it at once).
void qb_node_replace_text_owned(qb_node *node, char *text);
// Copies every borrowed string of the subtree so that it outlives any backing.
void qb_node_own_strings_deep(qb_node *node);

// Destroys any previous backing first. A NULL node destroys data at once.
void qb_node_attach_backing(qb_node *node, void *data, void (*destroy)(void *data));

void qb_node_append_child(qb_node *parent, qb_node *child);
// Moves child before reference (a child of parent), or to the end for a NULL reference.
void qb_node_insert_before(qb_node *parent, qb_node *child, qb_node *reference);
void qb_node_remove(qb_node *node);
// Frees the node and its subtree without recursion; does not unlink the node.
void qb_node_free(qb_node *node);
qb_node *qb_node_root(qb_node *node);
// Grows whenever a node that has children is linked or unlinked and whenever nodes are
// freed: while it stays the same, every node keeps its ancestors, except a leaf that
// moved itself (its parent pointer tells). Lets a reader remember where nodes stand.
guint64 qb_node_link_epoch(void);
gboolean qb_node_is_element_named(const qb_node *node, const char *name);
// A parentless copy owning all its strings; deep copies stop 512 levels down.
qb_node *qb_node_clone(const qb_node *node, gboolean deep);
// The heap bytes that freeing the subtree would give back: its records and the strings
// they own (borrowed ones belong to a backing elsewhere).
gsize qb_node_subtree_bytes(const qb_node *root);

// State that another module keeps for a node outside it (a canvas's pixels), keyed by
// the node: the module marks the node and registers a release callback once; when a
// marked node is freed, every registered callback runs with it (before its free hook
// and while it is still whole), so no table keeps a key that a later node may reuse.
typedef void (*qb_node_release_cb)(qb_node *node);
void qb_node_add_release_cb(qb_node_release_cb callback); // registering twice is harmless
void qb_node_mark_external(qb_node *node);

// Change serials: a number that stays the same while neither the node nor anything
// in its subtree changes, and that no other node and no earlier state of this node
// ever had (not even a freed node at the same address). Tree, attribute, name and
// text changes through this header mark the node and its ancestors as changed;
// code that edits a node's fields directly calls qb_node_mark_changed itself.
guint64 qb_node_serial(qb_node *node);
void qb_node_mark_changed(qb_node *node);

// ---------------------------------------------------------------------------
// Attributes

// Borrowed value of the first matching attribute, or NULL (see the matching rule
// in attr.cpp: upper-case queries fold case; stored names starting upper-case too).
const char *qb_element_get_attr(const qb_node *element, const char *name);
void qb_element_set_attr(qb_node *element, const char *name, const char *value);
void qb_element_remove_attr(qb_node *element, const char *name);
void qb_element_append_attr_borrow(qb_node *element, const char *name, const char *value);

// Base-10 integer of an attribute value, clamped to [min, max]; see parse_int.cpp.
gint32 qb_parse_int(const char *text, gint32 default_value, gint32 min, gint32 max);

// ---------------------------------------------------------------------------
// Document indexes and element queries

void qb_doc_id_index_build(qb_node *doc);
void qb_doc_class_index_build(qb_node *doc);
void qb_doc_tag_index_build(qb_node *doc);
// The three builds above in one walk of the document.
void qb_doc_indexes_build(qb_node *doc);

void qb_doc_id_index_register(qb_node *doc, const char *id, qb_node *element);
void qb_doc_id_index_unregister(qb_node *doc, const char *id, qb_node *element);
void qb_doc_class_index_register(qb_node *doc, const char *value, qb_node *element);
void qb_doc_class_index_unregister(qb_node *doc, const char *value, qb_node *element);

void qb_doc_id_index_subtree_added(qb_node *doc, qb_node *root);
void qb_doc_class_index_subtree_added(qb_node *doc, qb_node *root);
void qb_doc_tag_index_subtree_added(qb_node *doc, qb_node *root);
void qb_doc_id_index_subtree_removed(qb_node *doc, qb_node *root);
void qb_doc_class_index_subtree_removed(qb_node *doc, qb_node *root);
void qb_doc_tag_index_subtree_removed(qb_node *doc, qb_node *root);

// The three _subtree_removed calls for many subtrees at once: the next holders of
// the ids they took along are searched in one walk.
void qb_doc_indexes_subtrees_removed(qb_node *doc, qb_node *const *roots, gsize count);

// True when more than one element of the document claimed the id since the index was
// built: the element the index gives is then not always the first in tree order.
gboolean qb_doc_id_is_shared(qb_node *doc, const char *id);
// Array of the elements with that class token (owned by the table), or NULL.
GPtrArray *qb_doc_class_index_lookup(qb_node *doc, const char *token);
// Array of the elements with that tag (owned by the table), or NULL.
GPtrArray *qb_doc_tag_index_lookup(qb_node *doc, const char *name);
qb_node *qb_node_find_by_id(qb_node *node, const char *id);
qb_node *qb_node_find_first_element(qb_node *node, const char *name);
gboolean qb_node_has_class(qb_node *element, const char *token, gsize length);

// ---------------------------------------------------------------------------
// HTML parsing and body decoding

// What one parse may build (dom/parse_limits.cpp): markup of more bytes or more tags
// (counted as '<' characters, end tags included: about two million elements) is refused
// whole, and the parse functions below return NULL for it without building anything.
#define QB_HTML_MAX_PARSE_BYTES ((gsize)256 * 1024 * 1024)
#define QB_HTML_MAX_PARSE_TAGS ((gsize)4 * 1024 * 1024)
gboolean qb_html_over_parse_limits(const char *text, gssize length);

// A whole document (UTF-8; length < 0: NUL-terminated). NULL on failure and for markup
// over the parse limits.
qb_node *qb_html_parse(const char *text, gssize length);
// Markup parsed as the content of an element named context (NULL or "": body); NULL as
// for qb_html_parse.
qb_node *qb_html_parse_fragment_in(const char *context, const char *text, gssize length);
// A response body as UTF-8 (never NULL; the caller frees it with g_free).
char *qb_html_decode_body(const char *bytes, gsize length);
// The same, honouring the charset parameter of the response's Content-Type
// (NULL when the response names none).
char *qb_html_decode_body_charset(const char *bytes, gsize length, const char *content_type_charset);
const char *qb_html_engine_name(void);
const char *qb_html_engine_version(void);

// ---------------------------------------------------------------------------
// Serialisation and tree dumps

char *qb_node_outer_html(const qb_node *node);
char *qb_node_inner_html(const qb_node *node);
void qb_html_escape_append(GString *buffer, const char *text, gboolean attribute_mode);
char *qb_html_escape_text(const char *text);
gboolean qb_html_is_void(const char *name);
GString *qb_node_dump(const qb_node *node);

G_END_DECLS
