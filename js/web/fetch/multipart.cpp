// multipart/form-data bodies of FormData objects: encoding with the network layer's
// boundary and quoting (every body the browser sends is encoded one way), and parsing
// for the formData() reader.
#include "form_data.h"

#include "qb_body_encode.h"

#include <cstring>

namespace qb::js::web {

namespace {

// The header lines of one part, up to and including the blank line.
std::string part_head(const std::string &boundary, const FormEntry &entry, const BlobRecord *blob)
{
  GString *head = g_string_new(nullptr);
  g_string_append_printf(head, "--%s\r\nContent-Disposition: form-data; name=\"", boundary.c_str());
  qb_multipart_quote_field(head, entry.name.c_str());
  g_string_append_c(head, '"');
  if (blob) {
    // A filename given with the entry wins, then a File's own name; a plain Blob is called "blob".
    std::string name = entry.filename ? *entry.filename : blob->is_file ? blob->name : "blob";
    g_string_append(head, "; filename=\"");
    qb_multipart_quote_field(head, name.c_str());
    g_string_append_printf(head, "\"\r\nContent-Type: %s\r\n\r\n",
                           blob->type.empty() ? "application/octet-stream" : blob->type.c_str());
  } else {
    // A text part has no Content-Type: the first CRLF ends the disposition line and the second is
    // the blank line.
    g_string_append(head, "\r\n\r\n");
  }
  std::string text(head->str, head->len);
  g_string_free(head, TRUE);
  return text;
}

// Reverses the quoting of a Content-Disposition parameter.
std::string unquote_field(std::string_view text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size()) {
      std::string_view code = text.substr(i, 3);
      // Only these three codes are undone. Any other leaves c at 0, so "%41" stays as it is, while
      // "a%22b" becomes a"b.
      char c = code == "%22" ? '"' : code == "%0D" ? '\r' : code == "%0A" ? '\n' : 0;
      if (c) {
        out.push_back(c);
        // Skips two characters of the code; the loop's own step skips the third.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The value of a parameter (name="...") in a Content-Disposition header, unquoted.
std::optional<std::string> disposition_parameter(std::string_view header, std::string_view parameter)
{
  // The leading "; " keeps a search for name from matching inside filename="...".
  std::string key = "; " + std::string(parameter) + "=\"";
  size_t at = header.find(key);
  if (at == std::string_view::npos)
    return std::nullopt;
  at += key.size();
  // The first quote ends the value, which works because a quote inside it is written as %22.
  size_t end = header.find('"', at);
  if (end == std::string_view::npos)
    return std::nullopt;
  return unquote_field(header.substr(at, end - at));
}

// Finds a header by name, ignoring case, and returns a view into head without leading blanks. The
// view is empty when the header is missing and is valid only as long as the text behind head.
std::string_view header_value(std::string_view head, std::string_view name)
{
  while (!head.empty()) {
    size_t end = head.find("\r\n");
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    // The length test comes first, so the index of the colon is always inside the line.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        g_ascii_strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      return value;
    }
  }
  return {};
}

} // namespace

// Works in two passes: the first builds the heads and adds up the exact size, the second copies
// into one buffer of that size. The outputs are set only on success.
bool encode_multipart(JSContext *cx, const FormDataRecord &form, size_t limit, Bytes *body, std::string *type)
{
  char *boundary_text = qb_multipart_boundary();
  std::string boundary = boundary_text;
  g_free(boundary_text);
  // Heads and sizes first, so that a body over the limit is refused before it is built.
  std::vector<std::string> heads;
  std::vector<Bytes> blobs;
  // The closing line is the boundary plus six bytes: two dashes before, two after, and CRLF. A
  // boundary of 10 characters gives 16.
  size_t total = boundary.size() + 6;
  for (const FormEntry &entry : form.entries) {
    JS::RootedValue value(cx, entry.blob ? JS::ObjectValue(*entry.blob.get()) : JS::UndefinedValue());
    BlobRecord *blob = blob_of(value);
    heads.push_back(part_head(boundary, entry, blob));
    blobs.push_back(blob ? blob->bytes : Bytes());
    // The extra 2 is the CRLF written after each part's content.
    size_t size = heads.back().size() + (blob ? blob->bytes.size() : entry.value.size()) + 2;
    if (__builtin_add_overflow(total, size, &total) || total > limit)
      return throw_error(cx, JSEXN_RANGEERR, "the form data is larger than " + std::to_string(limit >> 20) + " MiB");
  }
  auto *data = static_cast<char *>(g_try_malloc(total));
  // The size is at least 6, so null can only mean that memory ran out. g_try_malloc reports this,
  // where g_malloc would end the program.
  if (!data)
    return throw_error(cx, JSEXN_RANGEERR, "out of memory for the form data");
  size_t at = 0;
  // Copies without a bounds check and relies on the first pass having counted each piece.
  auto put = [&](std::string_view piece) {
    memcpy(data + at, piece.data(), piece.size());
    at += piece.size();
  };
  for (size_t i = 0; i < form.entries.size(); i++) {
    put(heads[i]);
    put(form.entries[i].blob ? blobs[i].view() : std::string_view(form.entries[i].value));
    put("\r\n");
  }
  put("--" + boundary + "--\r\n");
  *body = Bytes(g_bytes_new_take(data, at));
  *type = "multipart/form-data; boundary=" + boundary;
  return true;
}

// Walks from delimiter to delimiter and appends one entry per part. Entries read before a
// malformed part stay in the form when it returns false.
bool decode_multipart(JSContext *cx, std::string_view body, std::string_view boundary, FormDataRecord *form)
{
  std::string delimiter = "--" + std::string(boundary);
  // The body must start with the delimiter itself; a preamble is refused.
  if (boundary.empty() || body.substr(0, delimiter.size()) != delimiter)
    return false;
  size_t at = delimiter.size();
  // Microseconds to milliseconds, read once so that all files of the body share one time.
  double now = static_cast<double>(g_get_real_time() / 1000);
  for (;;) {
    // Two dashes after a delimiter end the form, and whatever follows them is ignored.
    if (body.substr(at, 2) == "--")
      return true;
    if (body.substr(at, 2) != "\r\n")
      return false;
    at += 2;
    size_t head_end = body.find("\r\n\r\n", at);
    size_t next = body.find("\r\n" + delimiter, head_end == std::string_view::npos ? at : head_end);
    if (head_end == std::string_view::npos || next == std::string_view::npos)
      return false;
    std::string_view head = body.substr(at, head_end - at + 2);
    std::string_view content = body.substr(head_end + 4, next - head_end - 4);
    std::string_view disposition = header_value(head, "Content-Disposition");
    std::optional<std::string> name = disposition_parameter(disposition, "name");
    if (name)
      name = lossy_utf8(*name);
    if (!name)
      return false;
    FormEntry entry{std::move(*name), {}, {}, std::nullopt};
    // The presence of a filename makes the part a file, even when the name is empty.
    if (std::optional<std::string> filename = disposition_parameter(disposition, "filename")) {
      std::string_view type = header_value(head, "Content-Type");
      entry.blob = new_file(cx, Bytes::copy_of(content), std::string(type.empty() ? "text/plain" : type),
                            std::move(*filename), now);
      if (!entry.blob)
        return false;
    } else {
      entry.value = lossy_utf8(content);
    }
    form->entries.push_back(std::move(entry));
    // Steps over the CRLF and the delimiter: with next at 100 and a delimiter of 12 characters,
    // parsing goes on at 114.
    at = next + 2 + delimiter.size();
  }
}

} // namespace qb::js::web
