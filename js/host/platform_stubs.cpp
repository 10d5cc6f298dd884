// What pages probe for and this engine does not have, given a harmless presence: client
// hints, a media-capabilities answer, a key-system request that is refused, a silent
// Web Audio object graph, an always-empty CacheStorage, and the script
// heap's size in performance.memory.
#include "window_globals.h"

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

namespace qb::js {

namespace {

// Evaluates an embedded script once per call of install_platform_stubs and hangs one native getter
// on the performance object. The script is a parenthesised function expression, so evaluating it
// only yields a function; nothing is defined until that function is called with the global and
// navigator. Its asynchronous stubs return promises that are settled in advance.
// navigator.userAgentData has to exist by then, because the script defines a method on it straight
// away and would throw on undefined, while EventTarget is looked up later, when an audio object is
// built. performance_memory stays outside the script because its figures come from the garbage
// collector.
constexpr std::string_view kStubs = R"JS((function (g, nav) {
  "use strict";
  function method(target, name, length, fn) {
    Object.defineProperty(fn, "length", { value: length });
    Object.defineProperty(target, name, { value: fn, writable: true, enumerable: true, configurable: true });
  }
  function constructor(name, length, make) {
    var ctor = function () { return make.apply(null, arguments); };
    Object.defineProperty(ctor, "name", { value: name });
    Object.defineProperty(ctor, "length", { value: length });
    ctor.prototype = { constructor: ctor };
    return ctor;
  }
  function refuse(name, message, code) {
    var error = new Error(message);
    for (var [key, value] of [["name", name], ["message", message], ["code", code]])
      Object.defineProperty(error, key, { value: value, writable: true, configurable: true, enumerable: false });
    return error;
  }
  function resolved(value) { return function () { return Promise.resolve(value); }; }
  function resolvedWith(make) { return function () { return Promise.resolve(make()); }; }

  var hints = nav.userAgentData;
  method(hints, "getHighEntropyValues", 1, function getHighEntropyValues(wanted) {
    var values = { brands: [], mobile: false, platform: "Linux", platformVersion: "", architecture: "x86",
                   bitness: "64", model: "", uaFullVersion: "", fullVersionList: [], wow64: false, formFactors: [] };
    if (Array.isArray(wanted))
      for (var i = 0; i < wanted.length; i++) {
        var name = String(wanted[i]);
        if (!(name in values)) values[name] = "";
      }
    return Promise.resolve(values);
  });

  // WebM with VP8, VP9 or Opus, and WAV: what the external players take for granted.
  var playable = ["video/webm", "vp8", "vp9", "audio/webm", "audio/wav", "opus"];
  function mediaInfo(config) {
    var supported = false;
    if (config !== null && typeof config === "object") {
      var type = config.type, chosen = null;
      if (typeof type !== "string" || type === "file" || type === "media-source")
        chosen = config.video && typeof config.video === "object" ? config.video
               : config.audio && typeof config.audio === "object" ? config.audio : null;
      var contentType = chosen && chosen.contentType;
      supported = typeof contentType === "string" && playable.some(function (p) { return contentType.indexOf(p) >= 0; });
    }
    return Promise.resolve({ supported: supported, smooth: supported, powerEfficient: supported,
                             supportedConfiguration: config !== null && typeof config === "object" ? config : null });
  }
  var capabilities = {};
  method(capabilities, "decodingInfo", 1, mediaInfo);
  method(capabilities, "encodingInfo", 1, mediaInfo);
  nav.mediaCapabilities = capabilities;
  method(nav, "requestMediaKeySystemAccess", 2, function requestMediaKeySystemAccess() {
    return Promise.reject(refuse("NotSupportedError", "No supported key system", 9));
  });

  // Web Audio: objects that accept every call and never make a sound.
  function listeners(target) {
    target._listeners = [];
    for (var name of ["addEventListener", "removeEventListener", "dispatchEvent"])
      if (g.EventTarget && g.EventTarget.prototype[name]) target[name] = g.EventTarget.prototype[name];
  }
  function param(value) {
    var p = { value: value, defaultValue: value, minValue: -3.4e38, maxValue: 3.4e38 };
    for (var [name, length] of [["setValueAtTime", 2], ["linearRampToValueAtTime", 2],
                                ["exponentialRampToValueAtTime", 2], ["setTargetAtTime", 3],
                                ["setValueCurveAtTime", 3], ["cancelScheduledValues", 1],
                                ["cancelAndHoldAtTime", 1]])
      method(p, name, length, function () { return this; });
    return p;
  }
  function analysisRefused() {
    throw refuse("NotSupportedError", "Quillembrook does not implement Web Audio analysis", 9);
  }
  function node(type) {
    var n = { numberOfInputs: 1, numberOfOutputs: 1, channelCount: 2, channelCountMode: "max",
              channelInterpretation: "speakers", gain: param(1), frequency: param(440), detune: param(0),
              playbackRate: param(1), buffer: null, loop: false, type: type, fftSize: 2048, frequencyBinCount: 1024 };
    listeners(n);
    method(n, "connect", 1, function (target) { return target === undefined || target === null ? this : target; });
    for (var [name, length] of [["disconnect", 0], ["start", 1], ["stop", 1]])
      method(n, name, length, function () {});
    for (var name of ["getByteFrequencyData", "getByteTimeDomainData", "getFloatFrequencyData",
                      "getFloatTimeDomainData"])
      method(n, name, 1, analysisRefused);
    return n;
  }
  function audioBuffer(channels, length, rate) {
    var b = { numberOfChannels: channels, length: length, sampleRate: rate, duration: length / rate };
    method(b, "copyFromChannel", 3, function () {});
    method(b, "copyToChannel", 3, function () {});
    method(b, "getChannelData", 1, function () {
      var size = Math.max(0, this.length | 0);
      return typeof g.Float32Array === "function" ? new g.Float32Array(size) : [];
    });
    return b;
  }
  function createBuffer(channels, length, rate) {
    channels = channels === undefined ? 1 : channels | 0;
    length = length === undefined ? 1 : length | 0;
    rate = rate === undefined ? 44100 : Number(rate);
    return audioBuffer(channels > 0 ? channels : 1, length > 0 ? length : 1, rate > 0 ? rate : 44100);
  }
  var factories = [["createGain", 0], ["createAnalyser", 0], ["createMediaElementSource", 1],
                   ["createMediaStreamSource", 1], ["createBufferSource", 0], ["createOscillator", 0],
                   ["createDelay", 1], ["createBiquadFilter", 0], ["createChannelMerger", 1],
                   ["createChannelSplitter", 1], ["createPanner", 0], ["createStereoPanner", 0],
                   ["createDynamicsCompressor", 0], ["createWaveShaper", 0], ["createConvolver", 0],
                   ["createConstantSource", 0], ["createScriptProcessor", 3], ["createJavaScriptNode", 3],
                   ["createPeriodicWave", 2]];
  var AudioContext = constructor("AudioContext", 1, function () {
    var c = { sampleRate: 44100, currentTime: 0, state: "running", baseLatency: 0.02, outputLatency: 0.02,
              destination: node("destination"), listener: {}, onstatechange: null, audioWorklet: {} };
    method(c.audioWorklet, "addModule", 1, function () { return Promise.reject(new Error("not supported")); });
    listeners(c);
    for (var name of ["resume", "suspend", "close"]) method(c, name, 0, resolved(undefined));
    method(c, "createBuffer", 3, createBuffer);
    method(c, "decodeAudioData", 3, function (data, success) {
      var buffer = createBuffer();
      if (typeof success === "function") {
        try { success(buffer); } catch (e) { Promise.reject(e); }
      }
      return Promise.resolve(buffer);
    });
    for (var [name, length] of factories) method(c, name, length, function () { return node("sine"); });
    return c;
  });
  for (var name of ["AudioContext", "webkitAudioContext", "OfflineAudioContext", "webkitOfflineAudioContext"])
    Object.defineProperty(g, name, { value: AudioContext, writable: true, configurable: true });

  // CacheStorage that never stores anything.
  function cache() {
    var c = {};
    for (var [name, length] of [["match", 1], ["put", 2], ["add", 1], ["addAll", 1]])
      method(c, name, length, resolved(undefined));
    method(c, "matchAll", 1, resolvedWith(function () { return []; }));
    method(c, "keys", 1, resolvedWith(function () { return []; }));
    method(c, "delete", 1, resolved(false));
    return c;
  }
  var caches = {};
  method(caches, "open", 1, resolvedWith(cache));
  method(caches, "has", 1, resolved(false));
  method(caches, "delete", 1, resolved(false));
  method(caches, "keys", 0, resolvedWith(function () { return []; }));
  method(caches, "match", 2, resolved(undefined));
  Object.defineProperty(g, "caches", { value: caches, writable: true, configurable: true, enumerable: true });

}))JS";

// performance.memory: the script heap of the engine.
bool performance_memory(JSContext *cx, unsigned argc, JS::Value *vp)
{
  // This runs as a getter, so the collector is asked again at each read of performance.memory and
  // every read gives a new object. A script that keeps an earlier object can compare it with a
  // later one, since the old figures do not change.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double used = static_cast<double>(JS_GetGCParameter(cx, JSGC_BYTES));
  double limit = static_cast<double>(JS_GetGCParameter(cx, JSGC_MAX_BYTES));
  JS::RootedObject memory(cx, JS_NewPlainObject(cx));
  // One count serves as both used and total size, so the two are equal in every result. The limit
  // passes through only when it lies above 0 and below 1e15: a limit of 0 becomes 134217728, which
  // is 128 * 1024 * 1024 bytes, while 4294967295 is reported unchanged. A page that divides used
  // by limit therefore never divides by zero.
  const std::pair<const char *, double> values[] = {
      {"usedJSHeapSize", used}, {"totalJSHeapSize", used}, {"jsHeapSizeLimit", limit > 0 && limit < 1e15 ? limit : 134217728.0}};
  // The table above holds only numbers, so it can be built before this check. False hands the
  // pending allocation error to the script that read the property.
  if (!memory)
    return false;
  // Enumerable, so the figures show up in for-in loops and JSON.stringify. They are defined and
  // not assigned, so a setter that the page put on Object.prototype is not run.
  for (const auto &[name, value] : values)
    if (!JS_DefineProperty(cx, memory, name, value, JSPROP_ENUMERATE))
      return false;
  args.rval().setObject(*memory);
  return true;
}

} // namespace

// Steps run in order and nothing is undone: if the script throws halfway, performance.memory and
// the stubs defined before the throw stay. A failing engine call leaves its exception pending on
// cx, but a navigator or performance that is not an object gives false without raising one. The
// caller must have entered the realm of `global`, since the script is compiled in the current
// realm and its functions belong to it.
bool install_platform_stubs(JSContext *cx, JS::HandleObject global)
{
  JS::RootedValue nav(cx), performance(cx);
  // A missing member reads as undefined, which is no error to the engine, so the isObject tests
  // are what catch it. They also have to come before toObject below, which may only be applied to
  // an object value.
  if (!JS_GetProperty(cx, global, "navigator", &nav) || !JS_GetProperty(cx, global, "performance", &performance) ||
      !nav.isObject() || !performance.isObject())
    return false;
  JS::RootedObject performance_object(cx, &performance.toObject());
  // A getter without a setter: an assignment by the page is ignored in sloppy code and throws a
  // TypeError in strict code. Without JSPROP_PERMANENT the property stays configurable, so a page
  // can still redefine it.
  if (!JS_DefineProperty(cx, performance_object, "memory", performance_memory, nullptr,
                         JSPROP_ENUMERATE))
    return false;
  JS::CompileOptions options(cx);
  // This name stands as the file in stack traces and error messages from the stubs, which tells
  // them apart from the page's own scripts.
  options.setFileAndLine("<platform-stubs>", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue function(cx), ignored(cx);
  // The array is rooted as a whole, so both arguments stay current if compiling the script causes
  // a collection that moves them. Their order has to match the script's parameters (g, nav).
  JS::RootedValueArray<2> args(cx);
  args[0].setObject(*global);
  args[1].set(nav);
  // Each step needs the one before it: init wraps the bytes, Evaluate turns them into the
  // function, Call runs its body. Borrowed fits because kStubs is static data that outlives the
  // call, so the engine must not free it.
  return text.init(cx, kStubs.data(), kStubs.size(), JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, options, text, &function) && JS::Call(cx, JS::UndefinedHandleValue, function, args, &ignored);
}

} // namespace qb::js
