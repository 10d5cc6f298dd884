// Form-data collection: the URL-encoded body of a form, one table row per
// control rule, the multipart body byte for byte with real files, and the
// submission questions (triggers, chosen files, radio groups).
#include "dom_test_util.h"
#include "qb_form.h"
#include "qb_form_data.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qb::test;

namespace {

// The pointer belongs to the document and is valid only as long as that lives. An id that is not
// found gives null, which the collector then receives as its form or submitter.
qb_node *by_id(const NodePtr &doc, const char *id)
{
  return qb_node_find_by_id(doc.get(), id);
}

// The URL-encoded body of form "f", submitted by the element with id
// `submitter` (none when NULL) activated at (x, y).
std::string urlencoded(const std::string &html, const char *submitter = nullptr, int x = 0, int y = 0)
{
  NodePtr doc = parse(html);
  // The struct is always filled, but it is handed on only when a submitter id was given; otherwise
  // the collector gets a null pointer, not a struct with an empty element.
  qb_form_submitter who{submitter ? by_id(doc, submitter) : nullptr, x, y};
  GString *body = g_string_new(nullptr);
  // A value of 1 says that no pair has been written yet, so the first one goes in without a
  // leading "&".
  int first = 1;
  qb_form_collect_inputs(by_id(doc, "f"), doc.get(), doc.get(), body, &first, submitter ? &who : nullptr);
  // With FALSE, g_string_free releases only the wrapper and returns the character buffer, which
  // take() copies and frees.
  return take(g_string_free(body, FALSE));
}

// Each row compares the whole body, so a control that must send nothing is checked by its absence.
// In the select row, "m" sends a pair for each chosen option, "s" falls back to its first option,
// "d" sends nothing because its chosen option is disabled, and "n" sends nothing because a
// multiple select has no fallback.
TEST(FormData, UrlEncodedPairsByControl)
{
  struct Case {
    const char *what, *html, *submitter, *expected;
  } cases[] = {
      {"text and an unchecked checkbox", "<form id=f><input name=q value='a b'><input type=checkbox name=c></form>",
       nullptr, "q=a+b"},
      {"checked checkbox without value, radio with one",
       "<form id=f><input type=checkbox name=c checked><input type=radio name=r value=2 checked>"
       "<input type=radio name=r value=3></form>",
       nullptr, "c=on&r=2"},
      {"input without value, hidden, other types",
       "<form id=f><input name=n><input type=hidden name=h value=1><input type=date name=d value=2024-01-02>"
       "<input type=color name=k value=#ff0000></form>",
       nullptr, "n=&h=1&d=2024-01-02&k=%23ff0000"},
      {"buttons, reset and file inputs send nothing",
       "<form id=f><input type=button name=b value=x><input type=reset name=r><input type=file name=u>"
       "<button type=button name=bb>B</button><button type=reset name=br>R</button></form>",
       nullptr, ""},
      {"submit buttons only as the submitter",
       "<form id=f><input type=submit name=s1 value=One><input type=submit name=s2 id=s2></form>", "s2", "s2=Submit"},
      {"a button without type or value sends its text",
       "<form id=f><button name=go id=go> Go <b>now</b></button><button name=x>X</button></form>", "go", "go=+Go+now"},
      {"a button of type submit with a value", "<form id=f><button type=submit name=b id=b value=v>T</button></form>",
       "b", "b=v"},
      {"a button of an unknown type never submits", "<form id=f><button type=menu name=b id=b>T</button></form>", "b",
       ""},
      {"image button: the point instead of a value",
       "<form id=f><input type=image name=img id=img value=ignored><input name=q value=1></form>", "img",
       "img.x=3&img.y=4&q=1"},
      {"unnamed image button: plain x and y", "<form id=f><input type=image id=img></form>", "img", "x=3&y=4"},
      {"an image button that is not the submitter", "<form id=f><input type=image name=img></form>", nullptr, ""},
      {"disabled, in a disabled fieldset (its second legend too), unnamed, empty name",
       "<form id=f><input name=a disabled value=1><fieldset disabled><legend>L</legend><input name=b value=2>"
       "<legend><input name=c value=3></legend></fieldset><input value=4><input name='' value=5></form>",
       nullptr, ""},
      {"the first legend of a disabled fieldset is enabled",
       "<form id=f><fieldset disabled><legend><input name=c value=3></legend><input name=d value=4></fieldset></form>",
       nullptr, "c=3"},
      {"controls naming the form from outside, in document order",
       "<input name=a value=1 form=f><form id=f><input name=b value=2></form><input name=c value=3 form=f>"
       "<form><input name=d value=4></form><input name=e value=5 form=x>",
       nullptr, "a=1&b=2&c=3"},
      {"selects: multiple, single without a selection, disabled choices",
       "<form id=f><select name=m multiple><option selected>A<option>B<option selected value=c>C</select>"
       "<select name=s><option>first<option>second</select>"
       "<select name=d><option disabled selected>x<option>y</select>"
       "<select name=g multiple><optgroup disabled><option selected>z</optgroup></select>"
       "<select name=n multiple><option>none</select></form>",
       nullptr, "m=A&m=c&s=first"},
      {"textarea keeps its line breaks", "<form id=f><textarea name=t>a\nb &amp; c</textarea></form>", nullptr,
       "t=a%0Ab+%26+c"},
      {"names and values with special characters", "<form id=f><input name='a&b=c \xC3\xA9' value='x/y~z*-._'></form>",
       nullptr, "a%26b%3Dc+%C3%A9=x%2Fy%7Ez*-._"},
      {"dirname: the control's direction after its value",
       "<form id=f><input name=q dirname=q.dir value=abc><textarea name=t dirname=t.dir dir=rtl>x</textarea>"
       "<input name=h dir=auto dirname=h.dir value='\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D'>"
       "<input type=checkbox name=c checked dirname=c.dir></form>",
       nullptr, "q=abc&q.dir=ltr&t=x&t.dir=rtl&h=%D7%A9%D7%9C%D7%95%D7%9D&h.dir=rtl&c=on"},
      {"dirname: inherited from an ancestor", "<div dir=rtl><form id=f><input name=q dirname=d value=a></form></div>",
       nullptr, "q=a&d=rtl"},
  };
  // The point (3, 4) is passed for each row but shows only where an image button is the submitter,
  // as in "img.x=3&img.y=4".
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, urlencoded(c.html, c.submitter, 3, 4)) << c.what;
}

TEST(FormData, UrlEncodedAppendsToABodyAndItsFlag)
{
  NodePtr doc = parse("<form id=f><input name=a value=1></form>");
  GString *body = g_string_new("x=0");
  // The body already holds a pair, so the flag starts at 0 and the new pair is joined with "&".
  int first = 0;
  qb_form_collect_inputs(by_id(doc, "f"), doc.get(), doc.get(), body, &first, nullptr);
  EXPECT_EQ("x=0&a=1", take(g_string_free(body, FALSE)));
  EXPECT_EQ(0, first);
  // The earlier buffer was released by take(), so the second half needs a new string.
  body = g_string_new(nullptr);
  first = 1;
  qb_form_collect_inputs(nullptr, doc.get(), doc.get(), body, &first, nullptr); // no form: nothing
  EXPECT_EQ("", take(g_string_free(body, FALSE)));
  // Without a form the flag stays 1 as well, so a later call on the same body would still start
  // without "&".
  EXPECT_EQ(1, first);
}

// Gives a test real files in a directory of its own and removes them when it goes out of scope.
// The tests declare it ahead of the document, so the files outlive the nodes that refer to them.
class TempFiles {
public:
  // GLib replaces the run of X with random characters, so concurrent runs get different
  // directories. The returned string is owned here and freed in the destructor.
  TempFiles() : dir_(g_dir_make_tmp("qb-form-XXXXXX", nullptr)) {}
  ~TempFiles()
  {
    // The files have to go first, because g_rmdir removes only an empty directory.
    for (const std::string &f : files_)
      g_remove(f.c_str());
    g_rmdir(dir_);
    g_free(dir_);
  }
  std::string write(const char *name, const std::string &bytes)
  {
    std::string path = std::string(dir_) + "/" + name;
    // The size is passed explicitly so that content with NUL bytes is written in full; a length of
    // -1 would stop at the first one.
    g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr);
    // The destructor deletes only what is recorded here, so a file made in the directory by other
    // means would keep it from being removed.
    files_.push_back(path);
    return path;
  }
  std::string dir() const { return dir_; }

private:
  char *dir_;
  std::vector<std::string> files_;
};

TEST(FormData, MultipartPartsByteForByte)
{
  TempFiles files;
  // The quotes in the name test the escaping in the part header. The length 9 counts "hi", the
  // NUL, "there" and the newline; without it the string would end after "hi".
  std::string text_file = files.write("notes \"1\".txt", std::string("hi\0there\n", 9));
  NodePtr doc = parse("<form id=f><input name='say \"x\"' value=v><input type=file name=up id=up>"
                      "<input type=file name=gone id=gone><input type=file name=none id=none>"
                      "<input type=file name=forged id=forged><input name=empty>"
                      "<input type=image name=i id=i></form>");
  qb_form_set_file_selection(by_id(doc, "up"), text_file.c_str());
  // This file does not exist. A chosen file that cannot be read yields no part, so "gone" is
  // absent from the expected body, while "none", where nothing was chosen, yields a part with an
  // empty file name.
  qb_form_set_file_selection(by_id(doc, "gone"), (files.dir() + "/missing.bin").c_str());
  // Markup can carry this attribute, but the choice is not read from it: "forged" is expected to
  // send the same empty part as an input without a choice.
  qb_element_set_attr(by_id(doc, "forged"), "data-qb-file-path", text_file.c_str());
  qb_form_submitter who{by_id(doc, "i"), 7, 9};
  GString *body = g_string_new(nullptr);
  qb_form_collect_multipart(by_id(doc, "f"), doc.get(), doc.get(), body, "BOUND", &who);
  // Quotes in names and file names become %22, and each part ends with CRLF. The image button adds
  // two parts, 7 for "i.x" and 9 for "i.y". The expected text has no closing boundary, so ending
  // the body is left to the caller of the collector.
  std::string expected = "--BOUND\r\nContent-Disposition: form-data; name=\"say %22x%22\"\r\n\r\nv\r\n"
                         "--BOUND\r\nContent-Disposition: form-data; name=\"up\"; filename=\"notes %221%22.txt\"\r\n"
                         "Content-Type: text/plain\r\n\r\n" +
                         std::string("hi\0there\n", 9) +
                         "\r\n"
                         "--BOUND\r\nContent-Disposition: form-data; name=\"none\"; filename=\"\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n\r\n"
                         "--BOUND\r\nContent-Disposition: form-data; name=\"forged\"; filename=\"\"\r\n"
                         "Content-Type: application/octet-stream\r\n\r\n\r\n"
                         "--BOUND\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n"
                         "--BOUND\r\nContent-Disposition: form-data; name=\"i.x\"\r\n\r\n7\r\n"
                         "--BOUND\r\nContent-Disposition: form-data; name=\"i.y\"\r\n\r\n9\r\n";
  // The body is taken with its length because the file content has a NUL in it; read as a C string
  // it would be cut off there.
  EXPECT_EQ(expected, std::string(body->str, body->len));
  g_string_free(body, TRUE);

  // URL-encoded bodies carry no files, whatever is chosen.
  EXPECT_EQ("say+%22x%22=v&empty=", urlencoded("<form id=f><input name='say \"x\"' value=v>"
                                               "<input type=file name=up><input name=empty></form>"));
}

// The entries themselves, for script FormData objects: the same controls, files with
// their name, type and bytes.
TEST(FormData, EntriesAsTheCollectorsSeeThem)
{
  TempFiles files;
  // The middle byte is a NUL, so the test notices if the content is handled as a C string on its
  // way to the entry.
  std::string path = files.write("a.txt", std::string("x\0y", 3));
  NodePtr doc = parse("<form id=f><input name=t value=1><textarea name=ta>two</textarea>"
                      "<input type=file name=up id=up><input type=file name=none><input name=off disabled>"
                      "<select name=s><option>o</select></form>");
  qb_form_set_file_selection(by_id(doc, "up"), path.c_str());
  std::vector<std::string> seen;
  qb_form_collect_entries(
      by_id(doc, "f"), doc.get(), doc.get(), nullptr,
      [](const qb_form_entry *entry, void *data) {
        // The lambda captures nothing, which lets it convert to a plain function pointer; the
        // result list therefore travels through the data pointer.
        auto *list = static_cast<std::vector<std::string> *>(data);
        // The strings are copied while the callback runs, so nothing depends on how long the entry
        // lives. File content is taken by its length, other controls by their value.
        list->push_back(std::string(entry->name) + "=" +
                        (entry->is_file ? std::string("file:") + entry->filename + ":" + entry->content_type + ":" +
                                              std::string(entry->bytes, entry->length)
                                        : entry->value));
      },
      &seen);
  // Entries come in document order. The disabled "off" has none, while the file input without a
  // choice still has one, with an empty name, the general binary type and no bytes.
  std::vector<std::string> expected = {"t=1", "ta=two", "up=file:a.txt:text/plain:" + std::string("x\0y", 3),
                                       "none=file::application/octet-stream:", "s=o"};
  EXPECT_EQ(seen, expected);
}

TEST(FormData, ChosenFileIsNativeStateOnly)
{
  NodePtr doc = parse("<form id=f><input type=file id=u name=u></form><form id=g></form>");
  qb_node *f = by_id(doc, "f"), *u = by_id(doc, "u");
  // The attribute alone must not count as a chosen file, so the answer stays false until the
  // setter is called.
  qb_element_set_attr(u, "data-qb-file-path", "/etc/hostname");
  EXPECT_FALSE(qb_form_has_file_upload(f, doc.get(), doc.get()));
  // The test does not create this file; the answer rests on the chosen path and not on a file
  // being there.
  qb_form_set_file_selection(u, "/tmp/x.txt");
  EXPECT_TRUE(qb_form_has_file_upload(f, doc.get(), doc.get()));
  EXPECT_FALSE(qb_form_has_file_upload(by_id(doc, "g"), doc.get(), doc.get()));
  // The choice is still set, but a disabled control takes no part in the submission, so the form
  // has no upload any more.
  qb_element_set_attr(u, "disabled", "");
  EXPECT_FALSE(qb_form_has_file_upload(f, doc.get(), doc.get()));
  EXPECT_FALSE(qb_form_has_file_upload(nullptr, doc.get(), doc.get()));
}

TEST(FormData, SubmitAndResetTriggers)
{
  // b1 and b2 differ only in an empty `type`: a button without the attribute submits, one with an
  // empty value does not. "SUBMIT" and "Image" show that letter case is ignored, and the div shows
  // that the attribute means nothing on other elements.
  NodePtr doc = parse("<button id=b1></button><button id=b2 type=''></button><button id=b3 type=SUBMIT></button>"
                      "<button id=b4 type=menu></button><button id=b5 type=reset></button>"
                      "<input id=i1 type=submit><input id=i2 type=Image><input id=i3><input id=i4 type=reset>"
                      "<div id=d type=submit></div>");
  struct Case {
    const char *id;
    bool submits, resets;
  } cases[] = {
      {"b1", true, false}, {"b2", false, false}, {"b3", true, false},  {"b4", false, false}, {"b5", false, true},
      {"i1", true, false}, {"i2", true, false},  {"i3", false, false}, {"i4", false, true},  {"d", false, false},
  };
  for (const Case &c : cases) {
    // The functions are held to returning exactly 1 for yes; another nonzero value would count as
    // no here.
    EXPECT_EQ(c.submits, qb_form_is_submit_trigger(by_id(doc, c.id)) == 1) << c.id;
    EXPECT_EQ(c.resets, qb_form_is_reset_trigger(by_id(doc, c.id)) == 1) << c.id;
  }
  EXPECT_FALSE(qb_form_is_submit_trigger(nullptr));
}

TEST(FormData, CheckingARadioButtonClearsItsGroupOnly)
{
  // Each control starts out checked, even several of one group, so the attributes left afterwards
  // show which ones the call touched.
  NodePtr doc = parse("<form id=f><input type=radio name=r id=a checked><input type=radio name=r id=b checked>"
                      "<input type=radio name=r id=c checked><input type=radio name=R id=upper checked>"
                      "<input type=checkbox name=r id=box checked></form>"
                      "<form><input type=radio name=r id=other checked></form>"
                      "<input type=radio name=r id=outside form=f checked>");
  // The group of "b" is made of radio buttons with the same name and the same form. "outside"
  // belongs to it through its form attribute; "upper" does not, since names are compared by case,
  // nor does "other", which sits in a second form.
  qb_clear_radio_group_for(doc.get(), by_id(doc, "b"));
  // Clearing removes the attribute altogether, as its mere presence means checked.
  for (const char *cleared : {"a", "c", "outside"})
    EXPECT_EQ(nullptr, qb_element_get_attr(by_id(doc, cleared), "checked")) << cleared;
  for (const char *kept : {"b", "upper", "box", "other"})
    EXPECT_NE(nullptr, qb_element_get_attr(by_id(doc, kept), "checked")) << kept;
  // "other" is the only radio button in its form, so this call has nothing to clear, and "b" in
  // the first form has to keep its state.
  qb_clear_radio_group_for(nullptr, by_id(doc, "other")); // its own form alone
  EXPECT_NE(nullptr, qb_element_get_attr(by_id(doc, "b"), "checked"));
  // Nothing is checked afterwards: the call only has to return when both arguments are null.
  qb_clear_radio_group_for(nullptr, nullptr);
}

} // namespace
