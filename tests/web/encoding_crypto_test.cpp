// TextEncoder and TextDecoder, and the crypto object: random values, UUIDs, digests.
#include "web_test_env.h"

namespace qb::test {
namespace {

// Checks text encoding, random values and digests through scripts run in a blank page, each
// returning a value that is compared as text. Byte results are joined as decimal numbers or turned
// into hex, and errors are caught in the script so that their name or message becomes the result.
class EncodingCrypto : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("about:blank");
  }
};

TEST_F(EncodingCrypto, TextEncoderAndDecoder)
{
  // A lone surrogate is encoded as U+FFFD, the bytes 239,191,189. Decoding honours a view's offset
  // and length, so bytes 2 to 4 give h, NUL, i. A plain array is taken as bytes, with 365 wrapping
  // to 365 - 256 = 109, an m. A leading byte order mark is dropped.
  expect_table({
      {"const e = new TextEncoder(); return [e.encoding, e.encode().length, e.encode('\\u00e9').join(),"
       " e.encode(1.5).join(), e.encode('\\ud800').join(), e.encode('x') instanceof Uint8Array].join('|')",
       "utf-8|0|195,169|49,46,53|239,191,189|true"},
      {"const b = new Uint8Array([0, 0, 104, 0, 105, 9]); const d = new TextDecoder();"
       "return JSON.stringify([d.decode(new Uint8Array(b.buffer, 2, 3)), d.decode([104, 105]), d.decode([365]),"
       " d.decode(), d.decode(new Uint8Array([0xef, 0xbb, 0xbf, 0x41, 0xff])), d.decode(b.buffer.slice(2, 3))])",
       "[\"h\\u0000i\",\"hi\",\"m\",\"\",\"A\xef\xbf\xbd\",\"h\"]"},
      {"return [new TextDecoder('UTF8').encoding, new TextDecoder(' utf-8 ').encoding].join()", "utf-8,utf-8"},
      {"try { new TextDecoder('iso-2022-kr'); } catch (e) { return e.name }", "RangeError"},
      {"return [new TextDecoder('latin1').encoding, new TextDecoder('latin1').decode(new Uint8Array([128]))].join()",
       "windows-1252,\u20ac"},
  });
}

TEST_F(EncodingCrypto, RandomValues)
{
  // The limit counts bytes, not elements: 16385 elements of 4 bytes are 65540, just over 65536.
  // The subarray row checks the neighbours of the two filled bytes, which must stay 0.
  expect_table({
      {"const a = new Uint8Array(65536); return crypto.getRandomValues(a) === a && a.some(x => x)", "true"},
      {"try { crypto.getRandomValues(new Uint8Array(65537)); } catch (e) { return e.name + ': ' + e.message }",
       "RangeError: getRandomValues: requested array length (65537) exceeds 65536"},
      {"try { crypto.getRandomValues(new Uint32Array(16385)); } catch (e) { return e.message }",
       "getRandomValues: requested array length (65540) exceeds 65536"},
      {"try { crypto.getRandomValues([1]); } catch (e) { return e.name + ': ' + e.message }",
       "TypeError: getRandomValues: integer typed array required"},
      {"try { crypto.getRandomValues(new Float64Array(1)); } catch (e) { return e.name }", "TypeError"},
      {"const a = new Uint8Array(8); crypto.getRandomValues(a.subarray(2, 4));"
       "return [a[0], a[1], a[4], a[7]].join()",
       "0,0,0,0"},
      {"const ids = new Set(); for (let i = 0; i < 100; i++) ids.add(crypto.randomUUID());"
       "return ids.size === 100 && [...ids].every(u => /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
       "[0-9a-f]{12}$/.test(u))",
       "true"},
  });
}

TEST_F(EncodingCrypto, Digests)
{
  // Padding keeps two digits a byte; without it the byte 1 would give 1 instead of 01.
  const char *hex = "const hex = b => Array.from(new Uint8Array(b), x => x.toString(16).padStart(2, '0')).join('');";
  // The strings built with the helper are temporaries that live until this call returns, so their
  // c_str() pointers hold for the whole table. Algorithm names are accepted in lower case, without
  // the hyphen or inside an object. Failures must arrive as rejected promises, since an exception
  // thrown by the call itself would bypass catch.
  expect_table({
      {(std::string(hex) + "return hex(await crypto.subtle.digest('sha-256', new TextEncoder().encode('abc')))")
           .c_str(),
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {(std::string(hex) +
        "return hex(await crypto.subtle.digest({name: 'SHA-1'}, new Uint8Array([97, 98, 99]).buffer))")
           .c_str(),
       "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"const s = await Promise.all(['SHA-384', 'SHA512'].map(n => crypto.subtle.digest(n, new Uint8Array(0))));"
       "return s.map(b => b.byteLength).join()",
       "48,64"},
      {"return await crypto.subtle.digest('MD5', new Uint8Array(1)).catch(e => e.message)",
       "NotSupportedError: unsupported digest algorithm"},
      {"const b = await crypto.subtle.digest('SHA-256', new DataView(new ArrayBuffer(4), 1, 2)); return b.byteLength",
       "32"},
      {"return await crypto.subtle.digest('SHA-256', 'abc').catch(e => e.message)",
       "digest: data must be ArrayBuffer or typed array"},
      {"return await crypto.subtle.digest('SHA-256').catch(e => e.message)", "digest: 2 arguments required"},
      {"return await crypto.subtle.sign('HMAC', null, null).catch(e => e.message)", "not supported"},
  });
}

} // namespace
} // namespace qb::test
