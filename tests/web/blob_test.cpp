// Blob and File: parts of every kind joined byte for byte, types, slices, readers, the
// size check before allocation, and blob: URLs.
#include "web_test_env.h"

namespace qb::test {
namespace {

using Blobs = WebTest;

TEST_F(Blobs, PartsTypesAndSlices)
{
  expect_table({
      {"const b = new Blob(['é', new Uint8Array([1, 2, 255]).subarray(1), new Blob(['x']), new ArrayBuffer(2)]);"
       "return b.size + ':' + Array.from(new Uint8Array(await b.arrayBuffer())).join(',')",
       "7:195,169,2,255,120,0,0"},
      {"return new Blob([], {type: 'Text/HTML'}).type + '|' + new Blob([], {type: 'a\\u00e9'}).type + '|'",
       "text/html||"},
      {"return await new Blob(['a\\r\\nb\\rc'], {endings: 'native'}).text()", "a\nb\nc"},
      {"return new Blob([new Uint8Array([0xff, 0x41])]).text()", "\xEF\xBF\xBD"
                                                                 "A"},
      {"const s = new Blob(['abcdef']).slice(-4, -1, 'X/Y'); return s.size + s.type + await s.text()", "3x/ycde"},
      {"return (await new Blob(['abc']).slice(2, 1).text()).length", "0"},
      {"return new Blob(['\\ud800']).size", "3"},
      {"const f = new File(['12'], 'n.txt', {type: 'text/plain', lastModified: 42});"
       "return [f instanceof Blob, f.name, f.lastModified, f.size, f.type, String(f)].join()",
       "true,n.txt,42,2,text/plain,[object File]"},
      {"return String(new Uint8Array(await new Blob(['hi']).bytes()))", "104,105"},
      {"try { new Blob('abc'); } catch (e) { return e.name }", "TypeError"},
      {"try { new File(['x']); } catch (e) { return e.name }", "TypeError"},
      {"return Blob.prototype.slice.call({}) === undefined", "true"},
  });
}

// Sizes are added up before anything is copied: a blob that would be too large is a
// RangeError the page can catch, and the page goes on.
TEST_F(Blobs, TooLargeIsACatchableErrorBeforeAllocation)
{
  EXPECT_EQ(run("const big = new ArrayBuffer(64 * 1024 * 1024);"
                "try { new Blob(Array(9).fill(big)); } catch (e) { return e.name + ': ' + e.message }"),
            "RangeError: Blob larger than 512 MiB");
  EXPECT_EQ(run("const big = new ArrayBuffer(64 * 1024 * 1024);"
                "try { new Blob([...Array(8).fill(big), 'x']); } catch (e) { return e.name }"),
            "RangeError");
  EXPECT_EQ(run("return new Blob(['ok']).size"), "2");
}

TEST_F(Blobs, Base64)
{
  expect_table({
      {"return btoa('\\u00ff\\u0000a')", "/wBh"},
      {"return atob(' /w Bh ').split('').map(c => c.charCodeAt(0)).join()", "255,0,97"},
      {"return atob('YQ')", "a"},
      {"try { btoa('\\u0100'); } catch (e) { return e.name + ' ' + e.code }", "InvalidCharacterError 5"},
      {"try { atob('a'); } catch (e) { return e.name }", "InvalidCharacterError"},
      {"try { atob('a=b='); } catch (e) { return e.name }", "InvalidCharacterError"},
  });
}

} // namespace
} // namespace qb::test
