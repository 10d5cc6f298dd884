// structuredClone: shared references and cycles, typed-array graphs, built-in types,
// Blob and File, and the values that cannot be copied.
#include "web_test_env.h"

namespace qb::test {
namespace {

class StructuredClone : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("about:blank");
  }
};

TEST_F(StructuredClone, SharedReferencesAndCycles)
{
  // The scripts test identity inside the copy, because a copy that duplicated a shared object
  // would still look right by value. In the fourth case `o` is reached three times, through `a`,
  // `b` and the set, and must become one object. The last array has length 4 with only index 3
  // filled, so `0 in c` tells a kept hole from a copied undefined.
  expect_table({
      {"const a = {n: 1}; a.self = a; const c = structuredClone(a); return [c !== a, c.self === c, c.n].join()",
       "true,true,1"},
      {"const a = [1]; a.push(a); const c = structuredClone(a); return [Array.isArray(c), c[1] === c].join()",
       "true,true"},
      {"const m = new Map(); m.set('me', m); const c = structuredClone(m); return [c instanceof Map,"
       " c.get('me') === c].join()",
       "true,true"},
      {"const o = {}; const c = structuredClone({a: o, b: o, s: new Set([o])});"
       "return [c.a === c.b, c.s.has(c.a)].join()",
       "true,true"},
      {"const a = []; a[3] = 1; const c = structuredClone(a); return [c.length, 0 in c].join()", "4,false"},
  });
}

TEST_F(StructuredClone, TypedArrayGraphs)
{
  // A view is copied with its whole buffer: the 2-byte view at offset 4 comes back over 16 bytes,
  // not 2. Views of one buffer must also share one copied buffer, so the 9 written at index 2 of
  // the byte array is read at index 0 of the DataView that starts at byte 2. Object.is is needed
  // for -0, which join() would print as 0.
  expect_table({
      {"const b = new ArrayBuffer(16); const v = new Uint8Array(b, 4, 2); v[0] = 7;"
       "const c = structuredClone(v); return [c.byteOffset, c.length, c.buffer.byteLength, c[0], c.buffer !== "
       "b].join()",
       "4,2,16,7,true"},
      {"const b = new ArrayBuffer(8); const c = structuredClone([new Uint8Array(b), new DataView(b, 2)]);"
       "c[0][2] = 9; return [c[0].buffer === c[1].buffer, c[1].getUint8(0), c[1].byteOffset].join()",
       "true,9,2"},
      {"const c = structuredClone(new Float64Array([1.5, -0])); return [c.constructor.name, c[0], Object.is(c[1], -0)]"
       ".join()",
       "Float64Array,1.5,true"},
  });
}

TEST_F(StructuredClone, BuiltInTypes)
{
  // An instance of P comes back as a plain object with its own fields only, and an error keeps its
  // type, name and message but loses `cause`. A call without arguments returns undefined and does
  // not throw.
  expect_table({
      {"const c = structuredClone({d: new Date(5), r: /x+/gi, big: 10n, s: new String('s')});"
       "return [c.d instanceof Date, c.d.getTime(), c.r.source, c.r.flags, typeof c.big, typeof c.s].join()",
       "true,5,x+,gi,bigint,object"},
      {"class P { constructor() { this.x = 1; } m() {} } const c = structuredClone(new P());"
       "return [Object.getPrototypeOf(c) === Object.prototype, c.x].join()",
       "true,1"},
      {"const e = new TypeError('x', {cause: 1}); const c = structuredClone(e);"
       "return [c instanceof TypeError, c.message, 'cause' in c].join()",
       "true,x,false"},
      {"const e = new Error('m'); e.name = 'AbortError'; const c = structuredClone(e);"
       "return [c instanceof Error, c.name, c.message, typeof c.stack].join()",
       "true,AbortError,m,string"},
      {"return structuredClone()", "undefined"},
  });
}

TEST_F(StructuredClone, BlobsAndFiles)
{
  // The same blob listed twice must become one copy, the identity rule of plain objects applied to
  // blobs.
  expect_table({
      {"const f = new File(['ab'], 'n.txt', {type: 'text/plain', lastModified: 7}); const c = structuredClone({f});"
       "return [c.f instanceof File, c.f !== f, c.f.name, c.f.type, c.f.lastModified, await c.f.text()].join()",
       "true,true,n.txt,text/plain,7,ab"},
      {"const b = new Blob([new Uint8Array([1, 2])]); const c = structuredClone([b, b]);"
       "return [c[0] === c[1], c[0] instanceof File, c[0].size].join()",
       "true,false,2"},
  });
}

TEST_F(StructuredClone, RefusedValues)
{
  // The error is a TypeError whose message starts with DataCloneError, so the scripts look in
  // `message` for it. A script that did not throw would return nothing, read as "undefined", and
  // fail the comparison. The last case nests 100000 arrays: a copy that recursed natively once per
  // level could run out of stack there.
  expect_table({
      {"try { structuredClone({f() {}}); } catch (e) { return e.name + ': ' + e.message }",
       "TypeError: DataCloneError: value could not be cloned."},
      {"try { structuredClone([Symbol('s')]); } catch (e) { return e.message }",
       "DataCloneError: value could not be cloned."},
      {"try { structuredClone(new URL('http://h/')); } catch (e) { return e.message }",
       "DataCloneError: value could not be cloned."},
      {"let v = []; for (let i = 0; i < 100000; i++) v = [v];"
       "try { structuredClone(v); return 'copied' } catch (e) { return 'threw' }",
       "copied"},
  });
}

} // namespace
} // namespace qb::test
