// Readable, writable and transform streams with their readers and writers, and the text
// encoding streams over them. The bindings only name these classes: the library
// replaces a ReadableStream whose prototype has no getReader (and a WritableStream
// without getWriter), and a TransformStream that has no readable side.
//
// The model is the usual one, kept small: a readable stream holds a queue measured by
// its strategy and asks its source for more (pull) while the queue is below the high
// water mark or a read waits; a writable stream hands its sink one chunk at a time.
var needReadable = !(g.ReadableStream && g.ReadableStream.prototype &&
                     typeof g.ReadableStream.prototype.getReader === "function");
var needWritable = !(g.WritableStream && g.WritableStream.prototype &&
                     typeof g.WritableStream.prototype.getWriter === "function");
var needTransform = needReadable || needWritable || !(g.TransformStream && g.TransformStream.prototype &&
                     Object.getOwnPropertyDescriptor(g.TransformStream.prototype, "readable"));

function strategyOf(strategy, defaultMark) {
  strategy = strategy || {};
  var mark = strategy.highWaterMark === undefined ? defaultMark : Number(strategy.highWaterMark);
  if (Number.isNaN(mark) || mark < 0)
    throw new RangeError("highWaterMark must be a non-negative number");
  var size = strategy.size;
  if (size !== undefined && typeof size !== "function")
    throw new TypeError("size must be a function");
  return { mark: mark, size: size || function () { return 1; } };
}

function deferred() {
  var d = {};
  d.promise = new Promise(function (resolve, reject) {
    d.resolve = resolve;
    d.reject = reject;
  });
  return d;
}

// A promise that is rejected without an unhandled-rejection report for its own sake.
function quietlyRejected(reason) {
  var p = Promise.reject(reason);
  p.catch(function () {});
  return p;
}

function call(object, method, args) {
  try {
    var f = object[method];
    return Promise.resolve(typeof f === "function" ? f.apply(object, args) : undefined);
  } catch (e) {
    return Promise.reject(e);
  }
}

var ReadableState = new WeakMap();

class ReadableStreamDefaultController {
  #s;
  constructor(token, state) {
    if (token !== ReadableState)
      throw new TypeError("Illegal constructor");
    this.#s = state;
  }
  get desiredSize() {
    var s = this.#s;
    return s.state === "errored" ? null : s.state === "closed" ? 0 : s.strategy.mark - s.queueSize;
  }
  enqueue(chunk) {
    var s = this.#s;
    if (s.closeRequested || s.state !== "readable")
      throw new TypeError("The stream cannot take more chunks");
    if (s.reads.length > 0) {
      s.reads.shift().resolve({ value: chunk, done: false });
    } else {
      var size = Number(s.strategy.size(chunk));
      if (!(size >= 0) || size === Infinity)
        throw new RangeError("The chunk size is not a finite non-negative number");
      s.queue.push({ chunk: chunk, size: size });
      s.queueSize += size;
    }
    pullIfNeeded(s);
  }
  close() {
    var s = this.#s;
    if (s.closeRequested || s.state !== "readable")
      throw new TypeError("The stream is already closing");
    s.closeRequested = true;
    if (s.queue.length === 0)
      finishClose(s);
  }
  error(reason) {
    errorReadable(this.#s, reason);
  }
}

function finishClose(s) {
  s.state = "closed";
  s.reads.splice(0).forEach(function (r) { r.resolve({ value: undefined, done: true }); });
  if (s.reader)
    s.reader.closed.resolve(undefined);
}

function errorReadable(s, reason) {
  if (s.state !== "readable")
    return;
  s.state = "errored";
  s.storedError = reason;
  s.queue = [];
  s.queueSize = 0;
  s.reads.splice(0).forEach(function (r) { r.reject(reason); });
  if (s.reader) {
    s.reader.closed.promise.catch(function () {});
    s.reader.closed.reject(reason);
  }
}

function pullIfNeeded(s) {
  if (!s.started || s.state !== "readable" || s.closeRequested)
    return;
  if (s.reads.length === 0 && s.strategy.mark - s.queueSize <= 0)
    return;
  if (s.pulling) {
    s.pullAgain = true;
    return;
  }
  s.pulling = true;
  call(s.source, "pull", [s.controller]).then(function () {
    s.pulling = false;
    if (s.pullAgain) {
      s.pullAgain = false;
      pullIfNeeded(s);
    }
  }, function (e) { errorReadable(s, e); });
}

function readFrom(s) {
  if (s.state === "errored")
    return quietlyRejected(s.storedError);
  if (s.queue.length > 0) {
    var entry = s.queue.shift();
    s.queueSize -= entry.size;
    if (s.closeRequested && s.queue.length === 0)
      finishClose(s);
    else
      pullIfNeeded(s);
    return Promise.resolve({ value: entry.chunk, done: false });
  }
  if (s.state === "closed")
    return Promise.resolve({ value: undefined, done: true });
  var d = deferred();
  s.reads.push(d);
  pullIfNeeded(s);
  return d.promise;
}

function cancelReadable(s, reason) {
  if (s.state === "closed")
    return Promise.resolve(undefined);
  if (s.state === "errored")
    return quietlyRejected(s.storedError);
  s.queue = [];
  s.queueSize = 0;
  finishClose(s);
  return call(s.source, "cancel", [reason]).then(function () { return undefined; });
}

class ReadableStreamDefaultReader {
  #s;
  constructor(stream) {
    var s = ReadableState.get(stream);
    if (!s)
      throw new TypeError("ReadableStreamDefaultReader: the argument is not a ReadableStream");
    if (s.reader)
      throw new TypeError("The stream is locked to another reader");
    this.#s = s;
    s.reader = { closed: deferred() };
    s.reader.closed.promise.catch(function () {});
    if (s.state === "closed")
      s.reader.closed.resolve(undefined);
    else if (s.state === "errored")
      s.reader.closed.reject(s.storedError);
    this.#s.readerPromise = s.reader.closed.promise;
  }
  get closed() {
    return this.#s ? this.#s.readerPromise : quietlyRejected(new TypeError("The reader was released"));
  }
  read() {
    if (!this.#s || !this.#s.reader)
      return quietlyRejected(new TypeError("The reader was released"));
    return readFrom(this.#s);
  }
  cancel(reason) {
    if (!this.#s || !this.#s.reader)
      return quietlyRejected(new TypeError("The reader was released"));
    return cancelReadable(this.#s, reason);
  }
  releaseLock() {
    var s = this.#s;
    if (!s || !s.reader)
      return;
    var error = new TypeError("The reader was released");
    s.reads.splice(0).forEach(function (r) { r.reject(error); });
    s.reader = null;
    this.#s = null;
  }
}

class ReadableStream {
  constructor(source, strategy) {
    source = source === undefined ? {} : source;
    if (source === null || typeof source !== "object")
      throw new TypeError("ReadableStream: the source is not an object");
    var s = {
      source: source, strategy: strategyOf(strategy, source.type === "bytes" ? 0 : 1), state: "readable",
      queue: [], queueSize: 0, reads: [], reader: null, started: false, pulling: false, pullAgain: false,
      closeRequested: false, storedError: undefined
    };
    s.controller = new ReadableStreamDefaultController(ReadableState, s);
    ReadableState.set(this, s);
    call(source, "start", [s.controller]).then(function () {
      s.started = true;
      pullIfNeeded(s);
    }, function (e) { errorReadable(s, e); });
  }
  static from(iterable) {
    var iterator = iterable[Symbol.asyncIterator] ? iterable[Symbol.asyncIterator]()
                                                  : iterable[Symbol.iterator]();
    return new ReadableStream({
      pull: function (controller) {
        return Promise.resolve(iterator.next()).then(function (step) {
          if (step.done)
            controller.close();
          else
            return Promise.resolve(step.value).then(function (v) { controller.enqueue(v); });
        });
      },
      cancel: function (reason) {
        if (typeof iterator.return === "function")
          return iterator.return(reason);
      }
    }, { highWaterMark: 0 });
  }
  get locked() { return !!ReadableState.get(this).reader; }
  getReader(options) {
    if (options && options.mode !== undefined)
      throw new TypeError("Reader mode " + options.mode + " is not supported");
    return new ReadableStreamDefaultReader(this);
  }
  cancel(reason) {
    if (this.locked)
      return quietlyRejected(new TypeError("The stream is locked"));
    return cancelReadable(ReadableState.get(this), reason);
  }
  tee() {
    var reader = this.getReader(), branches = [], controllers = [], reading = false, canceled = [false, false];
    var pull = function () {
      if (reading)
        return Promise.resolve();
      reading = true;
      return reader.read().then(function (step) {
        reading = false;
        controllers.forEach(function (c, i) {
          if (canceled[i])
            return;
          if (step.done)
            c.close();
          else
            c.enqueue(step.value);
        });
      }, function (e) { controllers.forEach(function (c) { c.error(e); }); });
    };
    [0, 1].forEach(function (i) {
      branches.push(new ReadableStream({
        start: function (c) { controllers[i] = c; },
        pull: pull,
        cancel: function (reason) {
          canceled[i] = true;
          if (canceled[0] && canceled[1])
            return reader.cancel(reason);
        }
      }));
    });
    return branches;
  }
  pipeTo(destination, options) {
    options = options || {};
    if (this.locked || destination.locked)
      return quietlyRejected(new TypeError("A stream of the pipe is locked"));
    var reader = this.getReader(), writer = destination.getWriter(), signal = options.signal;
    return new Promise(function (resolve, reject) {
      var finish = function (error, failed) {
        reader.releaseLock();
        writer.releaseLock();
        if (failed)
          reject(error);
        else
          resolve(undefined);
      };
      if (signal && signal.aborted) {
        var reason = signal.reason;
        Promise.all([options.preventAbort ? null : writer.abort(reason),
                     options.preventCancel ? null : reader.cancel(reason)])
          .then(function () { finish(reason, true); }, function () { finish(reason, true); });
        return;
      }
      var aborted = false;
      if (signal)
        signal.addEventListener("abort", function () { aborted = true; });
      var step = function () {
        if (aborted) {
          var why = signal.reason;
          if (!options.preventAbort)
            writer.abort(why).catch(function () {});
          if (!options.preventCancel)
            reader.cancel(why).catch(function () {});
          return finish(why, true);
        }
        writer.ready.then(function () { return reader.read(); }).then(function (chunk) {
          if (chunk.done) {
            if (options.preventClose)
              return finish(undefined, false);
            return writer.close().then(function () { finish(undefined, false); },
                                       function (e) { finish(e, true); });
          }
          writer.write(chunk.value).catch(function () {});
          step();
        }, function (e) {
          if (!options.preventAbort)
            writer.abort(e).catch(function () {});
          finish(e, true);
        });
      };
      step();
    });
  }
  pipeThrough(transform, options) {
    if (!transform || !transform.readable || !transform.writable)
      throw new TypeError("pipeThrough: the argument has no readable and writable sides");
    this.pipeTo(transform.writable, options).catch(function () {});
    return transform.readable;
  }
  values(options) {
    var reader = this.getReader(), preventCancel = !!(options && options.preventCancel);
    return {
      next: function () {
        return reader.read().then(function (step) {
          if (step.done)
            reader.releaseLock();
          return step;
        });
      },
      return: function (value) {
        var done = preventCancel ? Promise.resolve() : reader.cancel(value);
        return done.then(function () {
          reader.releaseLock();
          return { value: value, done: true };
        });
      },
      [Symbol.asyncIterator]: function () { return this; }
    };
  }
  [Symbol.asyncIterator](options) {
    return this.values(options);
  }
}

var WritableState = new WeakMap();

class WritableStreamDefaultController {
  #s;
  constructor(token, state) {
    if (token !== WritableState)
      throw new TypeError("Illegal constructor");
    this.#s = state;
  }
  get signal() { return this.#s.abortController ? this.#s.abortController.signal : undefined; }
  error(reason) {
    errorWritable(this.#s, reason);
  }
}

function errorWritable(s, reason) {
  if (s.state !== "writable")
    return;
  s.state = "errored";
  s.storedError = reason;
  s.queue.splice(0).forEach(function (w) { w.done.reject(reason); });
  if (s.writer) {
    s.writer.closed.promise.catch(function () {});
    s.writer.closed.reject(reason);
  }
}

function writeNext(s) {
  if (!s.started || s.busy || s.state !== "writable")
    return;
  var next = s.queue.shift();
  if (!next)
    return;
  s.busy = true;
  var work = next.close ? call(s.sink, "close", []) : call(s.sink, "write", [next.chunk, s.controller]);
  work.then(function () {
    s.busy = false;
    s.queueSize -= next.size || 0;
    if (next.close) {
      s.state = "closed";
      if (s.writer)
        s.writer.closed.resolve(undefined);
    }
    next.done.resolve(undefined);
    updateReady(s);
    writeNext(s);
  }, function (e) {
    s.busy = false;
    next.done.reject(e);
    errorWritable(s, e);
  });
}

function updateReady(s) {
  if (!s.writer)
    return;
  var full = s.strategy.mark - s.queueSize <= 0 && s.state === "writable";
  if (full && !s.writer.waiting) {
    s.writer.waiting = deferred();
  } else if (!full && s.writer.waiting) {
    s.writer.waiting.resolve(undefined);
    s.writer.waiting = null;
  }
}

function enqueueWrite(s, entry) {
  if (s.state === "errored")
    return quietlyRejected(s.storedError);
  if (s.state !== "writable" || s.closeQueued)
    return quietlyRejected(new TypeError("The stream is closed or closing"));
  entry.done = deferred();
  s.queue.push(entry);
  s.queueSize += entry.size || 0;
  updateReady(s);
  writeNext(s);
  return entry.done.promise;
}

function abortWritable(s, reason) {
  if (s.state === "closed")
    return Promise.resolve(undefined);
  if (s.state === "errored")
    return Promise.resolve(undefined);
  if (s.abortController)
    s.abortController.abort(reason);
  errorWritable(s, reason);
  return call(s.sink, "abort", [reason]).then(function () { return undefined; });
}

class WritableStreamDefaultWriter {
  #s;
  constructor(stream) {
    var s = WritableState.get(stream);
    if (!s)
      throw new TypeError("WritableStreamDefaultWriter: the argument is not a WritableStream");
    if (s.writer)
      throw new TypeError("The stream is locked to another writer");
    this.#s = s;
    s.writer = { closed: deferred(), waiting: null };
    s.writer.closed.promise.catch(function () {});
    if (s.state === "closed")
      s.writer.closed.resolve(undefined);
    else if (s.state === "errored")
      s.writer.closed.reject(s.storedError);
    s.writerClosed = s.writer.closed.promise;
    updateReady(s);
  }
  get closed() { return this.#s ? this.#s.writerClosed : quietlyRejected(new TypeError("The writer was released")); }
  get ready() {
    var s = this.#s;
    if (!s || !s.writer)
      return quietlyRejected(new TypeError("The writer was released"));
    if (s.state === "errored")
      return quietlyRejected(s.storedError);
    return s.writer.waiting ? s.writer.waiting.promise : Promise.resolve(undefined);
  }
  get desiredSize() {
    var s = this.#s;
    if (!s || !s.writer)
      throw new TypeError("The writer was released");
    return s.state === "errored" ? null : s.state === "closed" ? 0 : s.strategy.mark - s.queueSize;
  }
  write(chunk) {
    var s = this.#s;
    if (!s || !s.writer)
      return quietlyRejected(new TypeError("The writer was released"));
    var size;
    try {
      size = Number(s.strategy.size(chunk));
    } catch (e) {
      return quietlyRejected(e);
    }
    return enqueueWrite(s, { chunk: chunk, size: size });
  }
  close() {
    var s = this.#s;
    if (!s || !s.writer)
      return quietlyRejected(new TypeError("The writer was released"));
    var done = enqueueWrite(s, { close: true, size: 0 });
    s.closeQueued = true;
    return done;
  }
  abort(reason) {
    if (!this.#s || !this.#s.writer)
      return quietlyRejected(new TypeError("The writer was released"));
    return abortWritable(this.#s, reason);
  }
  releaseLock() {
    if (this.#s && this.#s.writer)
      this.#s.writer = null;
    this.#s = null;
  }
}

class WritableStream {
  constructor(sink, strategy) {
    sink = sink === undefined ? {} : sink;
    if (sink === null || typeof sink !== "object")
      throw new TypeError("WritableStream: the sink is not an object");
    var s = {
      sink: sink, strategy: strategyOf(strategy, 1), state: "writable", queue: [], queueSize: 0,
      writer: null, started: false, busy: false, closeQueued: false, storedError: undefined,
      abortController: typeof g.AbortController === "function" ? new g.AbortController() : null
    };
    s.controller = new WritableStreamDefaultController(WritableState, s);
    WritableState.set(this, s);
    call(sink, "start", [s.controller]).then(function () {
      s.started = true;
      writeNext(s);
    }, function (e) { errorWritable(s, e); });
  }
  get locked() { return !!WritableState.get(this).writer; }
  getWriter() { return new WritableStreamDefaultWriter(this); }
  abort(reason) {
    if (this.locked)
      return quietlyRejected(new TypeError("The stream is locked"));
    return abortWritable(WritableState.get(this), reason);
  }
  close() {
    if (this.locked)
      return quietlyRejected(new TypeError("The stream is locked"));
    var writer = this.getWriter(), done = writer.close();
    writer.releaseLock();
    return done;
  }
}

class TransformStream {
  #readable;
  #writable;
  constructor(transformer, writableStrategy, readableStrategy) {
    transformer = transformer === undefined ? {} : transformer;
    var readableController, controller;
    this.#readable = new ReadableStream({
      start: function (c) { readableController = c; },
      cancel: function (reason) { return call(transformer, "cancel", [reason]); }
    }, readableStrategy === undefined ? { highWaterMark: 0 } : readableStrategy);
    controller = {
      enqueue: function (chunk) { readableController.enqueue(chunk); },
      error: function (reason) { readableController.error(reason); },
      terminate: function () { readableController.close(); },
      get desiredSize() { return readableController.desiredSize; }
    };
    var transform = typeof transformer.transform === "function"
      ? function (chunk) { return call(transformer, "transform", [chunk, controller]); }
      : function (chunk) {
        controller.enqueue(chunk);
        return Promise.resolve();
      };
    // A failing transform or flush errors the readable side too, so that its reader ends.
    var fail = function (e) {
      readableController.error(e);
      throw e;
    };
    this.#writable = new WritableStream({
      write: function (chunk) { return transform(chunk).catch(fail); },
      close: function () {
        return call(transformer, "flush", [controller]).then(function () { readableController.close(); }, fail);
      },
      abort: function (reason) { readableController.error(reason); }
    }, writableStrategy);
    call(transformer, "start", [controller]).catch(function (e) { readableController.error(e); });
  }
  get readable() { return this.#readable; }
  get writable() { return this.#writable; }
}

if (needReadable) {
  hide(g, "ReadableStream", ReadableStream);
  hide(g, "ReadableStreamDefaultReader", ReadableStreamDefaultReader);
  hide(g, "ReadableStreamDefaultController", ReadableStreamDefaultController);
}
if (needWritable) {
  hide(g, "WritableStream", WritableStream);
  hide(g, "WritableStreamDefaultWriter", WritableStreamDefaultWriter);
  hide(g, "WritableStreamDefaultController", WritableStreamDefaultController);
}
if (needTransform)
  hide(g, "TransformStream", TransformStream);
define(g, "ByteLengthQueuingStrategy", class ByteLengthQueuingStrategy {
  constructor(init) { this.highWaterMark = Number(init && init.highWaterMark); }
  size(chunk) { return chunk.byteLength; }
});
define(g, "CountQueuingStrategy", class CountQueuingStrategy {
  constructor(init) { this.highWaterMark = Number(init && init.highWaterMark); }
  size() { return 1; }
});

// Text streams: strings to UTF-8 bytes and back, chunk by chunk. A surrogate pair split
// between two chunks is joined; a character split between byte chunks waits for its end.
if (typeof g.TextEncoder === "function")
  define(g, "TextEncoderStream", class TextEncoderStream {
    #pair;
    constructor() {
      var encoder = new g.TextEncoder(), pending = "";
      this.#pair = new g.TransformStream({
        transform: function (chunk, controller) {
          var text = pending + String(chunk);
          pending = "";
          var last = text.charCodeAt(text.length - 1);
          if (last >= 0xd800 && last <= 0xdbff) {
            pending = text.slice(-1);
            text = text.slice(0, -1);
          }
          if (text)
            controller.enqueue(encoder.encode(text));
        },
        flush: function (controller) {
          if (pending)
            controller.enqueue(encoder.encode("\ufffd"));
        }
      });
    }
    get encoding() { return "utf-8"; }
    get readable() { return this.#pair.readable; }
    get writable() { return this.#pair.writable; }
  });
// The bytes of a UTF-8 sequence that a chunk ends inside of: they wait for the next
// chunk (the decoder decodes whole chunks).
function incompleteTail(bytes) {
  for (var back = 1; back <= 3 && back <= bytes.length; back++) {
    var b = bytes[bytes.length - back];
    if ((b & 0xc0) !== 0x80) {
      var need = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
      return need > back ? back : 0;
    }
  }
  return 0;
}

if (typeof g.TextDecoder === "function")
  define(g, "TextDecoderStream", class TextDecoderStream {
    #pair;
    #decoder;
    constructor(label, options) {
      label = label === undefined ? "utf-8" : label;
      var decoder = new g.TextDecoder(label, options);
      // A byte order mark counts only at the start of the stream, not of every chunk.
      var later = new g.TextDecoder(label, { fatal: decoder.fatal, ignoreBOM: true });
      var utf8 = decoder.encoding === "utf-8", held = new Uint8Array(0), first = true;
      this.#decoder = decoder;
      this.#pair = new g.TransformStream({
        transform: function (chunk, controller) {
          var bytes = bufferBytes(chunk, "TextDecoderStream");
          if (utf8) {
            var joined = new Uint8Array(held.length + bytes.length);
            joined.set(held);
            joined.set(bytes, held.length);
            var keep = incompleteTail(joined);
            held = joined.slice(joined.length - keep);
            bytes = joined.subarray(0, joined.length - keep);
          }
          if (bytes.length === 0)
            return;
          var text = (first ? decoder : later).decode(bytes);
          first = false;
          if (text)
            controller.enqueue(text);
        },
        flush: function (controller) {
          if (held.length)
            controller.enqueue((first ? decoder : later).decode(held));
        }
      });
    }
    get encoding() { return this.#decoder.encoding; }
    get fatal() { return this.#decoder.fatal; }
    get ignoreBOM() { return this.#decoder.ignoreBOM; }
    get readable() { return this.#pair.readable; }
    get writable() { return this.#pair.writable; }
  });
