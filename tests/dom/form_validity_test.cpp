// Form validity: the first control of a form that fails validation, one table
// row per constraint, and the e-mail address rule on its own.
#include "dom_test_util.h"
#include "qb_form.h"
#include "qb_form_validity.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

using namespace qb::test;

namespace {

// The id of the first invalid control of form "f" in the page, "-" for none.
std::string first_invalid(const std::string &html)
{
  NodePtr doc = parse(html);
  qb_node *form = qb_node_find_by_id(doc.get(), "f");
  // The document is passed for both roots so that a control outside the form that names it by its
  // form attribute is found as well.
  qb_node *bad = qb_form_first_invalid(form, doc.get(), doc.get());
  const char *id = bad ? qb_element_get_attr(bad, "id") : nullptr;
  // "?" marks an invalid control that has no id. The row of skipped controls gives them no ids, so
  // one validated by mistake shows up as "?" instead of passing as "-". The returned string is
  // built before doc is destroyed, so the id can still be read from the tree.
  return bad ? (id ? id : "?") : "-";
}

// Rows that expect "b" test two things at once: a has to pass the constraint and b has to fail it.
// If a were rejected by mistake, the result would be "a".
TEST(FormValidity, FirstInvalidControlByConstraint)
{
  // Some rows turn on numbers. With min=2 and step=2 the value 4 is one step above min, while 5 is
  // one and a half. Four two-byte letters fit maxlength=4 because characters are counted, not
  // their 8 bytes, and in the same way three dots match a word of 3 characters and 5 bytes. 2023
  // is no leap year, so its 29 February is a bad date. 12a fails because [0-9]+ has to cover the
  // whole value.
  struct Case {
    const char *what, *html, *expected;
  } cases[] = {
      {"required text, empty", "<form id=f><input id=a required></form>", "a"},
      {"required text, filled", "<form id=f><input id=a required value=x></form>", "-"},
      {"required text, blank value attribute", "<form id=f><input id=a required value=''></form>", "a"},
      {"required checkbox, unchecked with a value", "<form id=f><input id=a type=checkbox required value=x></form>",
       "a"},
      {"required checkbox, checked", "<form id=f><input id=a type=CHECKBOX required checked></form>", "-"},
      {"required radio, another of the group checked",
       "<form id=f><input id=a type=radio name=r required><p><input type=radio name=r checked></p></form>", "-"},
      {"required radio, the checked one in another form",
       "<form id=f><input id=a type=radio name=r required></form><form><input type=radio name=r checked></form>", "a"},
      {"required radio, another name checked",
       "<form id=f><input id=a type=radio name=r required><input type=radio name=R checked></form>", "a"},
      {"unnamed radio buttons of one form are one group",
       "<form id=f><input id=a type=radio required><input type=radio checked></form>", "-"},
      {"e-mail", "<form id=f><input id=a type=email value='a@b.c'><input id=b type=email value='a@b'></form>", "b"},
      {"e-mail list needs multiple",
       "<form id=f><input id=a type=email multiple value='a@b.c, d@e.f'><input id=b type=email value='a@b.c,d@e.f'>"
       "</form>",
       "b"},
      {"url", "<form id=f><input id=a type=url value='https://x.y/'><input id=b type=url value=nope></form>", "b"},
      {"pattern matches the whole value",
       "<form id=f><input id=a pattern=[0-9]+ value=123>"
       "<input id=b pattern=[0-9]+ value=12a></form>",
       "b"},
      {"a pattern that does not compile is ignored", "<form id=f><input id=a pattern=( value=x></form>", "-"},
      {"a pattern of a number input is ignored", "<form id=f><input id=a type=number pattern=[a-z]+ value=5></form>",
       "-"},
      {"a pattern that backtracks without end counts as no match",
       "<form id=f><input id=a pattern=(a+)+ value=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!></form>", "a"},
      {"pattern in Unicode", "<form id=f><input id=a pattern=...  value='\xC3\xA9t\xC3\xA9'></form>", "-"},
      {"too short", "<form id=f><input id=a minlength=5 value=abcde><input id=b minlength=5 value=abc></form>", "b"},
      {"too short but empty", "<form id=f><input id=a minlength=5></form>", "-"},
      {"maxlength counts characters",
       "<form id=f><input id=a maxlength=4 value='\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9'>"
       "<input id=b maxlength=2 value=abc></form>",
       "b"},
      {"maxlength that does not parse or is negative sets no limit",
       "<form id=f><input id=a maxlength=abc value=long><input id=b maxlength=-2 value=long></form>", "-"},
      {"textarea length", "<form id=f><textarea id=a maxlength=3>abcd</textarea></form>", "a"},
      {"range underflow", "<form id=f><input id=a type=number min=10 value=5></form>", "a"},
      {"range overflow", "<form id=f><input id=a type=date max=2024-01-01 value=2024-02-01></form>", "a"},
      {"an unparsable max sets no limit", "<form id=f><input id=a type=number max=x value=5></form>", "-"},
      {"step mismatch",
       "<form id=f><input id=a type=number min=2 step=2 value=4><input id=b type=number min=2 "
       "step=2 value=5></form>",
       "b"},
      {"bad input", "<form id=f><input id=a type=number value=5px><input id=b type=date value=2023-02-29></form>", "a"},
      {"bad date", "<form id=f><input id=a type=date value=2023-02-29></form>", "a"},
      {"required select, chosen option without a value",
       "<form id=f><select id=a required><option value=''>Pick<option>B</select></form>", "a"},
      {"required select, only option disabled", "<form id=f><select id=a required><option disabled>A</select></form>",
       "a"},
      {"required select, chosen option with a value", "<form id=f><select id=a required><option>A</select></form>",
       "-"},
      {"required textarea", "<form id=f><textarea id=a required></textarea></form>", "a"},
      {"skipped: readonly, disabled, disabled fieldset, hidden, buttons",
       "<form id=f><input readonly required><input disabled required><fieldset disabled><input required></fieldset>"
       "<input type=hidden required><input type=submit required><input type=image required></form>",
       "-"},
      {"a control in a disabled fieldset's legend is validated",
       "<form id=f><fieldset disabled><legend><input id=a required></legend></fieldset></form>", "a"},
      {"a readonly checkbox is still validated", "<form id=f><input id=a type=checkbox readonly required></form>", "a"},
      {"another form's controls are not validated", "<form id=f></form><form><input id=a required></form>", "-"},
      {"a control naming the form from outside counts, in document order",
       "<input id=a form=f required><form id=f><input id=b required></form>", "a"},
      {"the first failing control in document order",
       "<form id=f><input id=a value=ok><div><input id=b required></div><input id=c required></form>", "b"},
  };
  // Each row parses its own page, so no state carries over from one row to the next.
  for (const Case &c : cases)
    EXPECT_EQ(c.expected, first_invalid(c.html)) << c.what;
}

TEST(FormValidity, CustomValidityIsNativeStateOnly)
{
  NodePtr doc = parse("<form id=f><input id=a value=ok></form>");
  qb_node *form = qb_node_find_by_id(doc.get(), "f"), *a = qb_node_find_by_id(doc.get(), "a");
  // An attribute of this name, which page markup could carry too, must not make the control
  // invalid; only the message set through qb_form_set_custom_validity counts.
  qb_element_set_attr(a, "data-qb-custom-validity", "forged");
  EXPECT_EQ(nullptr, qb_form_first_invalid(form, doc.get(), doc.get()));
  qb_form_set_custom_validity(a, "Pick another");
  EXPECT_STREQ("Pick another", qb_form_custom_validity(a));
  // The value "ok" breaks no constraint, so the message alone makes the control invalid.
  EXPECT_EQ(a, qb_form_first_invalid(form, doc.get(), doc.get()));
  qb_node *copy = qb_node_clone(a, 0);
  EXPECT_EQ(nullptr, qb_form_custom_validity(copy)); // clones start valid
  // The clone was never attached to the document, so doc does not free it.
  qb_node_free(copy);
  // An empty message clears the state: the getter then gives null, not an empty string, and the
  // form is valid again.
  qb_form_set_custom_validity(a, "");
  EXPECT_EQ(nullptr, qb_form_custom_validity(a));
  EXPECT_EQ(nullptr, qb_form_first_invalid(form, doc.get(), doc.get()));
  // A null form, or a null root in the second argument, yields null.
  EXPECT_EQ(nullptr, qb_form_first_invalid(nullptr, doc.get(), doc.get()));
  EXPECT_EQ(nullptr, qb_form_first_invalid(form, nullptr, doc.get()));
}

TEST(FormValidity, EmailAddresses)
{
  // Blanks around an address are ignored, blanks inside it are not. There has to be exactly one @
  // with something before it, and the domain needs a dot that is neither its first nor its last
  // character: "a@.c", "a@b." and "a@b" fail on that part.
  struct Case {
    const char *text;
    bool valid;
  } cases[] = {
      {"a@b.c", true},    {"  first.last@mail.example.org\t", true},
      {"ab.c", false},    {"@b.c", false},
      {"a@.c", false},    {"a@b.", false},
      {"a@b", false},     {"a@b@c.d", false},
      {"a b@c.d", false}, {"a,b@c.d", false},
      {"", false},        {"   ", false},
  };
  // The length is passed separately, and only a return value of exactly 1 counts as valid.
  for (const Case &c : cases)
    EXPECT_EQ(c.valid, qb_email_address_valid(c.text, strlen(c.text)) == 1) << "'" << c.text << "'";
  NodePtr doc = parse("<input id=one type=email><input id=many type=email multiple>");
  qb_node *one = qb_node_find_by_id(doc.get(), "one"), *many = qb_node_find_by_id(doc.get(), "many");
  // An empty or null value is valid, because a missing value is a matter for required and not for
  // the address rule. A comma separates addresses only with the multiple attribute; without it the
  // comma makes the single address invalid. Blanks after a comma are allowed, but a trailing comma
  // leaves an empty last entry, which fails.
  struct ValueCase {
    qb_node *control;
    const char *value;
    bool valid;
  } values[] = {
      {one, "", true},
      {one, nullptr, true},
      {one, "a@b.c,d@e.f", false},
      {many, "a@b.c,d@e.f", true},
      {many, "a@b.c, d@e.f", true},
      {many, "a@b.c,", false},
  };
  for (const ValueCase &v : values)
    EXPECT_EQ(v.valid, qb_input_email_value_valid(v.control, v.value) == 1) << (v.value ? v.value : "NULL");
}

TEST(FormValidity, ValueMissingLooksAtTheControlNotAtRequired)
{
  // None of these controls has the required attribute, so the results show that the function
  // answers only whether a value is missing and leaves it to the caller to ask whether one is
  // needed.
  NodePtr doc = parse("<form><input id=t><input id=c type=checkbox><input id=r type=radio name=g>"
                      "<input type=radio name=g checked></form>");
  qb_node *root = doc.get();
  // For a text input the value passed in decides, and null counts as empty. The markup gives this
  // input no value attribute, yet "x" below is enough for it not to be missing.
  EXPECT_TRUE(qb_form_control_value_missing(qb_node_find_by_id(root, "t"), "", nullptr));
  EXPECT_TRUE(qb_form_control_value_missing(qb_node_find_by_id(root, "t"), nullptr, nullptr));
  EXPECT_FALSE(qb_form_control_value_missing(qb_node_find_by_id(root, "t"), "x", nullptr));
  // For a checkbox the checked state decides, so the value "x" does not help.
  EXPECT_TRUE(qb_form_control_value_missing(qb_node_find_by_id(root, "c"), "x", nullptr));
  // r itself is unchecked, but the other button named g in the same form is checked, which
  // satisfies the group. It is found although the last argument is null.
  EXPECT_FALSE(qb_form_control_value_missing(qb_node_find_by_id(root, "r"), "", nullptr));
  EXPECT_FALSE(qb_form_control_value_missing(root, "", nullptr)); // not an element
}

} // namespace
