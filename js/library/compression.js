// CompressionStream and DecompressionStream for the gzip, zlib ("deflate") and raw
// deflate formats. Compression writes stored deflate blocks: valid data every reader
// inflates, made without searching for repeats. Decompression inflates the whole input
// when the stream closes, with the output capped so that a small hostile input cannot
// grow without end.
var kFormats = ["gzip", "deflate", "deflate-raw"];
var kMaxInflated = 256 * 1024 * 1024;

function checkFormat(format) {
  format = String(format);
  if (kFormats.indexOf(format) < 0)
    throw new TypeError("Unsupported compression format: " + format);
  return format;
}

var crcTable = null;
function crc32(crc, bytes) {
  if (!crcTable) {
    crcTable = new Int32Array(256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++)
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c;
    }
  }
  crc = ~crc;
  for (var i = 0; i < bytes.length; i++)
    crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return ~crc >>> 0;
}

function adler32(adler, bytes) {
  var a = adler & 0xffff, b = adler >>> 16;
  for (var i = 0; i < bytes.length;) {
    var end = Math.min(i + 3800, bytes.length);
    for (; i < end; i++) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return ((b << 16) | a) >>> 0;
}

// Stored blocks of at most 65,535 bytes each; the last one is marked final.
function storedBlocks(bytes, final) {
  var count = Math.max(1, Math.ceil(bytes.length / 65535));
  var out = new Uint8Array(bytes.length + 5 * count), at = 0;
  for (var i = 0; i < count; i++) {
    var part = bytes.subarray(i * 65535, Math.min(bytes.length, (i + 1) * 65535));
    out[at++] = final && i === count - 1 ? 1 : 0;
    out[at++] = part.length & 0xff;
    out[at++] = part.length >>> 8;
    out[at++] = ~part.length & 0xff;
    out[at++] = (~part.length >>> 8) & 0xff;
    out.set(part, at);
    at += part.length;
  }
  return out;
}

function littleEndian32(value) {
  return [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff];
}

class Compressor {
  constructor(format) {
    this.format = format;
    this.crc = 0;
    this.adler = 1;
    this.size = 0;
    this.started = false;
  }
  header() {
    this.started = true;
    if (this.format === "gzip")
      return new Uint8Array([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff]);
    return this.format === "deflate" ? new Uint8Array([0x78, 0x01]) : new Uint8Array(0);
  }
  push(bytes, final) {
    var parts = [];
    if (!this.started)
      parts.push(this.header());
    if (bytes.length || final)
      parts.push(storedBlocks(bytes, final));
    this.crc = crc32(this.crc, bytes);
    this.adler = adler32(this.adler, bytes);
    this.size = (this.size + bytes.length) >>> 0;
    if (final && this.format === "gzip")
      parts.push(new Uint8Array(littleEndian32(this.crc).concat(littleEndian32(this.size))));
    if (final && this.format === "deflate")
      parts.push(new Uint8Array([this.adler >>> 24, (this.adler >>> 16) & 0xff, (this.adler >>> 8) & 0xff,
                                 this.adler & 0xff]));
    return joinBytes(parts);
  }
}

function joinBytes(parts) {
  var length = parts.reduce(function (n, p) { return n + p.length; }, 0), out = new Uint8Array(length), at = 0;
  parts.forEach(function (p) {
    out.set(p, at);
    at += p.length;
  });
  return out;
}

// Inflate (the deflate format's decoder): stored, fixed and dynamic Huffman blocks.
var kLengthBase = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
                   131, 163, 195, 227, 258];
var kLengthExtra = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
var kDistBase = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
                 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
var kDistExtra = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13,
                  13];
var kCodeOrder = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

function corrupt() {
  return new TypeError("The compressed data is corrupt");
}

// A canonical Huffman table: counts per length and symbols in code order.
function huffman(lengths) {
  var counts = new Uint16Array(16), offsets = new Uint16Array(16), symbols = new Uint16Array(lengths.length);
  lengths.forEach(function (l) { counts[l]++; });
  counts[0] = 0;
  for (var i = 1; i < 16; i++)
    offsets[i] = offsets[i - 1] + counts[i - 1];
  lengths.forEach(function (l, s) {
    if (l)
      symbols[offsets[l]++] = s;
  });
  return { counts: counts, symbols: symbols };
}

function inflate(input) {
  var pos = 0, bit = 0, out = new Uint8Array(Math.max(1024, input.length * 4)), size = 0;
  var bits = function (n) {
    var v = 0;
    for (var i = 0; i < n; i++) {
      if (pos >= input.length)
        throw corrupt();
      v |= ((input[pos] >>> bit) & 1) << i;
      if (++bit === 8) {
        bit = 0;
        pos++;
      }
    }
    return v;
  };
  var decode = function (table) {
    var code = 0, first = 0, index = 0;
    for (var len = 1; len < 16; len++) {
      code |= bits(1);
      var count = table.counts[len];
      if (code - count < first)
        return table.symbols[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw corrupt();
  };
  var room = function (n) {
    if (size + n > kMaxInflated)
      throw new RangeError("The decompressed data is too large");
    if (size + n <= out.length)
      return;
    var bigger = new Uint8Array(Math.min(kMaxInflated, Math.max(out.length * 2, size + n)));
    bigger.set(out.subarray(0, size));
    out = bigger;
  };
  var fixedLit = null, fixedDist = null;
  for (var final = 0; !final;) {
    final = bits(1);
    var type = bits(2);
    if (type === 0) {
      if (bit) {
        bit = 0;
        pos++;
      }
      if (pos + 4 > input.length)
        throw corrupt();
      var len = input[pos] | (input[pos + 1] << 8), nlen = input[pos + 2] | (input[pos + 3] << 8);
      pos += 4;
      if ((len ^ 0xffff) !== nlen || pos + len > input.length)
        throw corrupt();
      room(len);
      out.set(input.subarray(pos, pos + len), size);
      size += len;
      pos += len;
      continue;
    }
    var lit, dist;
    if (type === 1) {
      if (!fixedLit) {
        var l = [];
        for (var s = 0; s < 288; s++)
          l.push(s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8);
        fixedLit = huffman(l);
        fixedDist = huffman(new Array(30).fill(5));
      }
      lit = fixedLit;
      dist = fixedDist;
    } else if (type === 2) {
      var hlit = bits(5) + 257, hdist = bits(5) + 1, hclen = bits(4) + 4;
      var codeLengths = new Array(19).fill(0);
      for (var c = 0; c < hclen; c++)
        codeLengths[kCodeOrder[c]] = bits(3);
      var codeTable = huffman(codeLengths), lengths = [];
      while (lengths.length < hlit + hdist) {
        var sym = decode(codeTable);
        if (sym < 16) {
          lengths.push(sym);
        } else {
          var repeat = sym === 16 ? 3 + bits(2) : sym === 17 ? 3 + bits(3) : 11 + bits(7);
          if (sym === 16 && lengths.length === 0)
            throw corrupt();
          var value = sym === 16 ? lengths[lengths.length - 1] : 0;
          while (repeat--)
            lengths.push(value);
        }
      }
      if (lengths.length > hlit + hdist)
        throw corrupt();
      lit = huffman(lengths.slice(0, hlit));
      dist = huffman(lengths.slice(hlit));
    } else {
      throw corrupt();
    }
    for (;;) {
      var symbol = decode(lit);
      if (symbol < 256) {
        room(1);
        out[size++] = symbol;
      } else if (symbol === 256) {
        break;
      } else {
        symbol -= 257;
        if (symbol >= 29)
          throw corrupt();
        var length = kLengthBase[symbol] + bits(kLengthExtra[symbol]);
        var d = decode(dist);
        if (d >= 30)
          throw corrupt();
        var distance = kDistBase[d] + bits(kDistExtra[d]);
        if (distance > size)
          throw corrupt();
        room(length);
        for (var k = 0; k < length; k++, size++)
          out[size] = out[size - distance];
      }
    }
  }
  return { bytes: out.subarray(0, size), end: bit ? pos + 1 : pos };
}

function decompress(format, input) {
  var at = 0;
  if (format === "gzip") {
    if (input.length < 18 || input[0] !== 0x1f || input[1] !== 0x8b || input[2] !== 8)
      throw corrupt();
    var flags = input[3];
    at = 10;
    if (flags & 4)
      at += 2 + (input[at] | (input[at + 1] << 8));
    if (flags & 8)
      while (at < input.length && input[at++] !== 0) {}
    if (flags & 16)
      while (at < input.length && input[at++] !== 0) {}
    if (flags & 2)
      at += 2;
  } else if (format === "deflate") {
    if (input.length < 6 || (input[0] & 0x0f) !== 8 || ((input[0] << 8) | input[1]) % 31 !== 0 || input[1] & 0x20)
      throw corrupt();
    at = 2;
  }
  var result = inflate(input.subarray(at)), end = at + result.end, bytes = result.bytes;
  if (format === "gzip") {
    var t = input.subarray(end, end + 8);
    if (t.length < 8)
      throw corrupt();
    var crc = (t[0] | (t[1] << 8) | (t[2] << 16) | (t[3] << 24)) >>> 0;
    var isize = (t[4] | (t[5] << 8) | (t[6] << 16) | (t[7] << 24)) >>> 0;
    if (crc !== crc32(0, bytes) || isize !== (bytes.length >>> 0))
      throw corrupt();
    end += 8;
  } else if (format === "deflate") {
    var a = input.subarray(end, end + 4);
    if (a.length < 4 || ((a[0] << 24) | (a[1] << 16) | (a[2] << 8) | a[3]) >>> 0 !== adler32(1, bytes))
      throw corrupt();
    end += 4;
  }
  if (end !== input.length)
    throw new TypeError("Junk after the end of the compressed data");
  return bytes;
}

if (typeof g.TransformStream === "function") {
  define(g, "CompressionStream", class CompressionStream {
    #pair;
    constructor(format) {
      var compressor = new Compressor(checkFormat(format));
      this.#pair = new g.TransformStream({
        transform: function (chunk, controller) {
          var bytes = compressor.push(bufferBytes(chunk, "CompressionStream"), false);
          if (bytes.length)
            controller.enqueue(bytes);
        },
        flush: function (controller) { controller.enqueue(compressor.push(new Uint8Array(0), true)); }
      });
    }
    get readable() { return this.#pair.readable; }
    get writable() { return this.#pair.writable; }
  });
  define(g, "DecompressionStream", class DecompressionStream {
    #pair;
    constructor(format) {
      format = checkFormat(format);
      var parts = [], total = 0;
      this.#pair = new g.TransformStream({
        transform: function (chunk) {
          var bytes = bufferBytes(chunk, "DecompressionStream");
          total += bytes.length;
          if (total > kMaxInflated)
            throw new RangeError("The compressed data is too large");
          parts.push(bytes.slice());
        },
        flush: function (controller) {
          var bytes = decompress(format, joinBytes(parts));
          if (bytes.length)
            controller.enqueue(bytes);
        }
      });
    }
    get readable() { return this.#pair.readable; }
    get writable() { return this.#pair.writable; }
  });
}
