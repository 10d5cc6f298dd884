// FileReader: each way of reading gives the exact bytes (text as UTF-8, a binary string
// one character per byte, a data: URL with the blob's type); the result is there at
// once and "load" and "loadend" follow; abort() replaces them with "abort".
#include "web_test_env.h"

namespace qb::test {
namespace {

// Fixture whose page has a script helper, read(), that performs one read and notes the order of
// its events. The tests compare that order as well as the result.
class FileReaderTest : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("http://example.test/page.html");
    // read() resolves on loadend with the result and the list of steps. The step "called" is added
    // when the read method returns, with a '+' if the result is already set; a '!' would appear if
    // the load event had the wrong target.
    eval("function read(how, value) { return new Promise(resolve => {"
         " const r = new FileReader(); const seen = [];"
         " r.onload = e => seen.push('load' + r.readyState + (e.target === r ? '' : '!') + e.loaded);"
         " r.addEventListener('loadend', () => { seen.push('loadend'); resolve([r.result, seen]); });"
         " r[how](value); seen.push('called' + r.readyState + (r.result === null ? '' : '+')); }); }");
  }
};

TEST_F(FileReaderTest, ReadsEveryWay)
{
  // "called1+,load27,loadend" reads as state 1 with the result present, then load in state 2 with
  // 7 bytes loaded: 1 for h, 2 for é and 4 for the emoji. The binary string keeps 195 and 169 as
  // two characters. A missing type becomes application/octet-stream, a plain string is read like a
  // blob, and a leading byte order mark is dropped from text.
  expect_table({
      {"const [t, seen] = await read('readAsText', new Blob(['h\\u00e9\\u{1F600}'])); return t + ' ' + seen",
       "h\u00e9\U0001F600 called1+,load27,loadend"},
      {"const [t] = await read('readAsBinaryString', new Blob([new Uint8Array([0, 104, 195, 169, 255])]));"
       "return [...t].map(c => c.charCodeAt(0)).join()",
       "0,104,195,169,255"},
      {"const [b] = await read('readAsArrayBuffer', new Blob([new Uint8Array([0, 255, 7])]));"
       "return [b instanceof ArrayBuffer, ...new Uint8Array(b)].join()",
       "true,0,255,7"},
      {"const [u] = await read('readAsDataURL', new Blob(['hi'], {type: 'Text/Plain'})); return u",
       "data:text/plain;base64,aGk="},
      {"const [u] = await read('readAsDataURL', new Blob([])); return u", "data:application/octet-stream;base64,"},
      {"const [u] = await read('readAsDataURL', 'hi'); return u", "data:application/octet-stream;base64,aGk="},
      {"const [t] = await read('readAsText', new File(['\\uFEFFbom'], 'f.txt')); return t", "bom"},
  });
}

TEST_F(FileReaderTest, AbortAndMisuse)
{
  // The second abort() finds the reader already done and adds no events; the result is null, hence
  // the trailing space. A later read() is awaited so that a stray load event would have time to
  // show. readAsText() without an argument leaves the state at 0. A listener added twice is
  // removed by one call, so n is 1 and not 11.
  expect_table({
      {"const r = new FileReader(); const seen = [];"
       "for (const t of ['load', 'abort', 'loadend']) r.addEventListener(t, () => seen.push(t + r.readyState));"
       "r.readAsText(new Blob(['x'])); r.abort(); r.abort();"
       "await read('readAsText', ''); return [seen, r.result].join(' ')",
       "abort2,loadend2 "},
      {"const r = FileReader(); r.readAsText(); r.abort();"
       "return [r.readyState, r.result, r.error, FileReader.DONE, r.LOADING, r instanceof FileReader].join()",
       "0,,,2,1,true"},
      {"const r = new FileReader(); let n = 0; r.onload = () => n++; const l = () => n += 10;"
       "r.addEventListener('load', l); r.addEventListener('load', l); r.removeEventListener('load', l);"
       "r.readAsText('a'); await read('readAsText', ''); return n",
       "1"},
      {"const r = new FileReader(); r.onload = () => { throw new Error('boom') };"
       "const p = new Promise(res => r.addEventListener('load', () => res('still')));"
       "r.readAsText('a'); return await p",
       "still"},
  });
  // The error thrown in onload must not stop the next listener, but it has to be reported on the
  // console.
  EXPECT_NE(take_console().find("boom"), std::string::npos);
}

// A read whose events are still to come ends with the page: nothing runs later.
TEST_F(FileReaderTest, PageEndsWithReadsInFlight)
{
  qb_js *host = qb_js_new(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  load_into(host, "<p>", "http://example.test/other.html");
  eval(host, "for (let i = 0; i < 3; i++) { const r = new FileReader(); r.onload = () => {};"
             " r.readAsArrayBuffer(new Blob(['x'])); }");
  // Freed before the main loop runs again, while the events of the three reads are still pending.
  qb_js_free(host);
  run_main_loop(20);
  EXPECT_EQ(run("return (await read('readAsText', 'ok'))[0]"), "ok");
}

} // namespace
} // namespace qb::test
