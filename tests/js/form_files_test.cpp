// A file input's `files` from script: made from the chosen file that the window's
// chooser left in the element's native state (its bytes, read off the main thread),
// by the file's base name only.
#include "script_test_env.h"

#include "qb_form.h"

#include "host/host.h"

namespace qb::test {

namespace {

using FormFiles = ScriptTest;

TEST_F(FormFiles, ListHoldsTheChosenFileByItsBaseName)
{
  load("<input type=file id=f>");
  qb_node *input = qb_node_find_by_id(js->document, "f");
  ASSERT_NE(input, nullptr);
  static const guint8 kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  qb_form_set_file_selection(input, "/home/someone/secret/photo.png");
  GBytes *bytes = g_bytes_new_static(kPng, sizeof kPng);
  qb_form_set_file_contents(input, bytes);
  g_bytes_unref(bytes);

  EXPECT_EQ(eval("var f = document.getElementById('f'); var list = f.files;"
                 "[list.length, list[0].name, list[0].type, list[0].size, list.item(0) === list[0]].join()"),
            "1,photo.png,image/png,16,true");
  EXPECT_EQ(eval("f.files === list"), "true");
  EXPECT_EQ(eval("f.value"), "C:\\fakepath\\photo.png");
  EXPECT_EQ(eval("JSON.stringify([f.outerHTML, Object.keys(f)])").find("secret"), std::string::npos)
      << "the path never reaches script";

  // A new choice gives a new list; clearing from script empties it.
  qb_form_set_file_selection(input, "/tmp/other.txt");
  EXPECT_EQ(eval("var again = f.files; [again === list, again.length].join()"), "false,0") << "bytes not read yet";
  EXPECT_EQ(eval("f.value = 'C:\\\\evil'; f.value"), "C:\\fakepath\\other.txt") << "script cannot name a file";
  EXPECT_EQ(eval("f.value = ''; [f.value, f.files.length].join()"), ",0");
  EXPECT_EQ(qb_form_file_selection_path(input), nullptr);
}

} // namespace

} // namespace qb::test
