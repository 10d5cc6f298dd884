// Request, Response and Headers objects made by script, their body readers, and the
// FormData and URLSearchParams containers.
#include "web_test_env.h"

namespace qb::test {
namespace {

// Exercises the fetch objects and their containers from script, without sending a request. Scripts
// build an object, read it back through its getters, iterators or body readers, and return a text
// that is compared with the expected one. The page has a real http address because the relative
// URLs in the tests are resolved against it. The form test loads its own document in place of that
// page.
class FetchObjects : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("http://example.test/dir/page.html");
  }
};

TEST_F(FetchObjects, Requests)
{
  // x?y replaces page.html and keeps /dir/. A request made from another takes over its URL,
  // headers and body, and the init object changes only what it names, here the method, which is
  // also put in upper case. Cookie is dropped from the headers, and no-cors mode drops X-B but
  // keeps Accept. Reading one of two clones leaves the other unread.
  expect_table({
      {"const r = new Request('x?y'); return [r.url, r.method, r.mode, r.credentials, r.redirect, r.cache,"
       " r.referrer, r.bodyUsed, r instanceof Request].join()",
       "http://example.test/dir/x?y,GET,cors,same-origin,follow,default,about:client,false,true"},
      {"const a = new Request('/a', {method: 'PUT', body: 'b', headers: {'X-A': '1'}});"
       "const r = new Request(a, {method: 'patch'});"
       "return [r.url, r.method, r.headers.get('x-a'), r.headers.get('content-type'), await r.text()].join()",
       "http://example.test/a,PATCH,1,text/plain;charset=UTF-8,b"},
      {"const r = new Request('/a', {headers: {'Cookie': 'c', 'X-B': '2'}});"
       "return [...r.headers].join(';')",
       "x-b,2"},
      {"const r = new Request('/a', {mode: 'no-cors', headers: {'X-B': '2', 'Accept': 'a/b'}});"
       "return [...r.headers].join(';')",
       "accept,a/b"},
      {"return new Request().url === '' && new Request().method", "GET"},
      {"try { new Request('/a', {method: 'HEAD', body: 'x'}); } catch (e) { return e.name }", "TypeError"},
      {"try { new Request('/a', {mode: 'navigate'}); } catch (e) { return e.name }", "TypeError"},
      {"try { new Request('/a', {method: 'a b'}); } catch (e) { return e.name }", "TypeError"},
      {"const r = new Request('/a', {method: 'POST', body: 'x'}); const c = r.clone(); await r.text();"
       "return [r.bodyUsed, c.bodyUsed, await c.text()].join()",
       "true,false,x"},
  });
}

TEST_F(FetchObjects, ResponsesKeepTheirBytes)
{
  // Bodies are bytes: a subarray contributes only its own range, so 2,3 and not the whole buffer.
  // Decoding to text happens in the reader, which drops a byte order mark and turns the cut-off
  // sequence 0xC3 into U+FFFD, 65533. A body can be read once; after that a second read rejects
  // and clone() throws. An error response has status 0, and redirect() takes 301 but refuses 200.
  expect_table({
      {"const r = new Response(new Uint8Array([0, 255, 7]).buffer);"
       "return Array.from(new Uint8Array(await r.arrayBuffer())).join()",
       "0,255,7"},
      {"const r = new Response(new Uint8Array([1, 2, 3, 4]).subarray(1, 3)); return (await r.bytes()).join()", "2,3"},
      {"const r = new Response(new Blob([new Uint8Array([200, 0])], {type: 'image/x'}));"
       "return [r.headers.get('content-type'), (await r.blob()).size].join()",
       "image/x,2"},
      {"const r = new Response(null); return [r.status, r.ok, r.statusText, r.type, r.url, await r.text()].join('|')",
       "200|true||default||"},
      {"const r = new Response('x', {status: 404, statusText: 'Gone', headers: {'X-A': 'b'}});"
       "return [r.status, r.ok, r.statusText, r.headers.get('x-a')].join()",
       "404,false,Gone,b"},
      {"const r = new Response('{\"a\": [1]}'); return (await r.json()).a[0]", "1"},
      {"try { await new Response('{').json(); } catch (e) { return e.name }", "SyntaxError"},
      {"const r = new Response('x'); await r.text(); try { await r.text(); } catch (e) { return e.message }",
       "Already read"},
      {"const r = new Response('x'); await r.text(); try { r.clone(); } catch (e) { return e.name }", "TypeError"},
      {"const r = new Response('\\u00e9\\ud800'); return (await r.text()).length", "2"},
      {"const r = new Response(new Uint8Array([0xEF, 0xBB, 0xBF, 0x41, 0xC3]));"
       "return Array.from(await r.text(), c => c.charCodeAt(0)).join()",
       "65,65533"},
      {"const r = Response.error(); return [r.type, r.status].join()", "error,0"},
      {"const r = Response.redirect('/to', 301); return [r.status, r.headers.get('location')].join()",
       "301,http://example.test/to"},
      {"try { Response.redirect('/to', 200); } catch (e) { return e.name }", "RangeError"},
      {"const r = Response.json({a: 1}); return [r.headers.get('content-type'), await r.text()].join()",
       "application/json,{\"a\":1}"},
      {"try { new Response('x').headers.set('a', 'b'); return 'set'; } catch (e) { return e.name }", "set"},
  });
}

TEST_F(FetchObjects, FormDataFromBodies)
{
  // A string body is parsed as URL-encoded pairs: the empty piece between the two ampersands is
  // skipped and a plus becomes a space. In the second row the form goes out and back as a body,
  // and the size 2 shows that the NUL byte did not cut the file short.
  expect_table({
      {"const f = await new Response('a=1&b=x+y&&c=%C3%A9').formData();"
       "return [...f].map(e => e.join('=')).join('&')",
       "a=1&b=x y&c=\xC3\xA9"},
      {"const f = new FormData(); f.append('t', 'v'); f.append('f', new File(['\\u0000z'], 'n.bin', {type: 'a/b'}));"
       "const back = await new Response(f).formData(); const file = back.get('f');"
       "return [back.get('t'), file.name, file.type, file.size, file instanceof File].join()",
       "v,n.bin,a/b,2,true"},
  });
}

TEST_F(FetchObjects, HeadersObjects)
{
  // Names are compared without case and listed sorted in lower case, so B and b share one entry,
  // 1, 3. Values lose the blanks around them, and deleting an absent name does nothing. Set-Cookie
  // is the exception to joining: its two values stay separate and its key is listed twice.
  expect_table({
      {"const h = new Headers([['B', '1'], ['a', '2'], ['b', '3']]);"
       "return [...h].join(';') + '|' + h.get('B') + '|' + h.has('A')",
       "a,2;b,1, 3|1, 3|true"},
      {"const h = new Headers({'X': ' padded\\t'}); h.append('x', 'more'); h.delete('Y');"
       "return JSON.stringify([...h.entries()])",
       "[[\"x\",\"padded, more\"]]"},
      {"const h = new Headers(); h.set('a', '1'); h.set('A', '2'); const seen = [];"
       "h.forEach((v, k, o) => seen.push(k + v + (o === h))); return seen.join()",
       "a2true"},
      {"try { new Headers().append('x', 'a\\nb'); } catch (e) { return e.name }", "TypeError"},
      {"try { new Headers('x'); } catch (e) { return e.name }", "TypeError"},
      {"const h = new Headers([['set-cookie', 'a'], ['Set-Cookie', 'b']]);"
       "return h.getSetCookie().join() + '|' + [...h.keys()].join()",
       "a,b|set-cookie,set-cookie"},
  });
}

TEST_F(FetchObjects, FormDataEntries)
{
  // set() leaves a single entry at the place of the first a, so the keys a,a,b,a become a,b. A
  // missing name gives null, which join() shows as nothing. The callback is strict so that an
  // undefined this is not replaced by the global object, and its exception does not reach the
  // script. append() with one argument adds no entry.
  expect_table({
      {"const f = new FormData(); f.append('a', 1); f.append('a', '2'); f.append('b', '3'); f.append('a', '4');"
       "f.set('a', 'x'); return [...f.keys()].join() + '|' + f.getAll('a').join() + '|' + typeof f.get('b')",
       "a,b|x|string"},
      {"const f = new FormData(); const b = new Blob(['z']); f.append('b', b);"
       "return [f.get('b') === b, f.has('b'), f.has('c'), f.get('c')].join()",
       "true,true,false,"},
      {"const f = new FormData(); f.append('a', '1'); f.append('b', '2'); f.delete('a'); const seen = [];"
       "f.forEach(function (v, k) { 'use strict'; seen.push(k + v + (this === undefined)); throw new Error('dropped'); "
       "});"
       "return seen.join()",
       "b2true"},
      {"const f = new FormData(); f.append('x'); return [...f].length", "0"},
  });
}

// new FormData(form) takes the form's data set as form submission does.
TEST_F(FetchObjects, FormDataFromAForm)
{
  // Left out are the unchecked box, the disabled field, the input without a name and the button,
  // which submitted nothing. The checked box has no value and counts as on, the multiple select
  // gives one entry for each selected option, and the empty file input still gives a file, with no
  // name and size 0.
  load("<form id=f><input name=t value='a b'><input type=checkbox name=c checked>"
       "<input type=checkbox name=u><input name=off value=1 disabled><input value=noname>"
       "<textarea name=ta>text</textarea><select name=s multiple><option selected>1<option>2<option selected>3"
       "</select><button name=btn value=b>B</button><input type=file name=up></form>",
       "http://example.test/form.html");
  EXPECT_EQ(run("const f = new FormData(document.getElementById('f'));"
                "return [...f].map(([k, v]) => k + '=' + (typeof v === 'string' ? v : 'file:' + v.name + ':' +"
                " v.size)).join('&')"),
            "t=a b&c=on&ta=text&s=1&s=3&up=file::0");
  // An argument that is no form gives an empty object rather than an exception.
  EXPECT_EQ(run("return [...new FormData(document.body)].length + [...new FormData(42)].length"), "0");
}

TEST_F(FetchObjects, UrlSearchParams)
{
  // A leading question mark and empty pairs are dropped, while a name without an equals sign gets
  // an empty value. The malformed escape %zz leaves its value undecoded, plus sign included.
  // Writing uses %20 for a space, though reading accepts a plus. sort() is stable: b=1 stays ahead
  // of b=0, as they were given.
  expect_table({
      {"const p = new URLSearchParams('?a=b+c&&d&e=%zz+1'); return JSON.stringify([...p])",
       "[[\"a\",\"b c\"],[\"d\",\"\"],[\"e\",\"%zz+1\"]]"},
      {"return new URLSearchParams({q: 'a b&c', 'é': '!*'}).toString()", "q=a%20b%26c&%C3%A9=!*"},
      {"const p = new URLSearchParams([['b', '1'], ['a', '2'], ['b', '0']]); p.sort(); return p + ''", "a=2&b=1&b=0"},
      {"const p = new URLSearchParams('a=1&a=2&b=3'); p.set('a', '9'); p.append('c', '4'); p.delete('b');"
       "return [p.toString(), p.size, p.get('a'), p.get('z'), p.getAll('a').length, p.has('c')].join('|')",
       "a=9&c=4|2|9||1|true"},
      {"const p = new URLSearchParams(new URLSearchParams('x=1')); return [...p.values()].join()", "1"},
      {"const seen = []; new URLSearchParams('a=1&b=2').forEach((v, k) => seen.push(k + v)); return seen.join()",
       "a1,b2"},
  });
}

} // namespace
} // namespace qb::test
