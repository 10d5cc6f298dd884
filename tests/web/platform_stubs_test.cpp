// The stand-ins of platform features the engine does not have: client hints, media
// capabilities, a refused key system, the silent Web Audio graph, the empty
// CacheStorage and performance.memory.
#include "web_test_env.h"

namespace qb::test {
namespace {

class PlatformStubs : public WebTest {
protected:
  void SetUp() override
  {
    WebTest::SetUp();
    open_page("about:blank");
  }
};

TEST_F(PlatformStubs, NavigatorExtras)
{
  // join() writes null and undefined as nothing, so `foo` goes through JSON.stringify: the `""` in
  // the result proves an empty string and not a missing value. Bitness, platform and mobile come
  // back without being asked for, and asking for 'toString' must not create an own property of
  // that name. In the media case a configuration without a `type` can still be supported, while a
  // call with no configuration at all resolves to false and does not reject.
  expect_table({
      {"const v = await navigator.userAgentData.getHighEntropyValues(['architecture', 'foo', 'toString']);"
       "return [v.architecture, JSON.stringify(v.foo), v.bitness, v.platform, v.mobile,"
       " Object.prototype.hasOwnProperty.call(v, 'toString')].join()",
       "x86,\"\",64,Linux,false,false"},
      {"const info = c => navigator.mediaCapabilities.decodingInfo(c).then(r => r.supported);"
       "return (await Promise.all([info({type: 'file', video: {contentType: 'video/webm; codecs=\"vp9\"'}}),"
       " info({type: 'media-source', audio: {contentType: 'audio/mp4'}}),"
       " info({type: 'webrtc', audio: {contentType: 'audio/wav'}}),"
       " info({audio: {contentType: 'audio/ogg; codecs=opus'}}), info()])).join() +"
       " '|' + (await navigator.mediaCapabilities.encodingInfo()).supportedConfiguration",
       "true,false,false,true,false|null"},
      {"try { await navigator.requestMediaKeySystemAccess('org.w3.clearkey', []) }"
       "catch (e) { return [e.name, e.message, e.code].join() }",
       "NotSupportedError,No supported key system,9"},
  });
}

TEST_F(PlatformStubs, SilentWebAudio)
{
  // A buffer asked for with length 0 and rate 0 still gets one frame at 44100, so its duration is
  // 1 / 44100. decodeAudioData gives the same buffer to the callback and to the promise, and the
  // callback has run by the time the await returns.
  expect_table({
      {"const c = new AudioContext(), o = c.createOscillator(), b = c.createBuffer(2, 0, 0);"
       "return [o.type, c.destination.type, o.frequency.value, o.connect(c.destination) === c.destination,"
       " o.frequency.setValueAtTime(1, 0) === o.frequency, b.numberOfChannels, b.length, b.sampleRate,"
       " b.duration === 1 / 44100, b.getChannelData(0) instanceof Float32Array, webkitAudioContext === AudioContext,"
       " c.state].join()",
       "sine,destination,440,true,true,2,1,44100,true,true,true,running"},
      {"const a = new AudioContext().createAnalyser();"
       "try { a.getByteFrequencyData(new Uint8Array(4)) } catch (e) { return [e.name, e.code].join() }",
       "NotSupportedError,9"},
      {"const c = new AudioContext(); let called = null;"
       "const buffer = await c.decodeAudioData(new ArrayBuffer(4), b => { called = b });"
       "return [called === buffer, buffer.length].join()",
       "true,1"},
  });
}

TEST_F(PlatformStubs, EmptyCachesAndMemory)
{
  // Opening a cache leaves no trace: right after open('x'), has('x') is still false and keys() is
  // empty. The gap in `false,0,,0` is match() resolving to undefined.
  expect_table({
      {"const cache = await caches.open('x');"
       "return [await caches.has('x'), (await cache.keys()).length, await cache.match('/'),"
       " (await caches.keys()).length].join()",
       "false,0,,0"},
      {"const m = performance.memory; return [m.usedJSHeapSize > 0, m.jsHeapSizeLimit >= m.usedJSHeapSize].join()",
       "true,true"},
  });
}

} // namespace
} // namespace qb::test
