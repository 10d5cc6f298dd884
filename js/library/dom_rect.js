// DOMRectReadOnly and DOMRect as real classes (the geometry the bindings hand out is made
// of them), and small members of the encoding and fetch classes where missing.
var toNumber = function (value) {
  return value === undefined ? 0 : Number(value);
};
var edges = function (start, size) {
  return [Math.min(start, start + size), Math.max(start, start + size)];
};

var writeRect;
class DOMRectReadOnly {
  #x;
  #y;
  #width;
  #height;
  constructor(x, y, width, height) {
    this.#x = toNumber(x);
    this.#y = toNumber(y);
    this.#width = toNumber(width);
    this.#height = toNumber(height);
  }
  static fromRect(other) {
    other = other || {};
    return new this(other.x, other.y, other.width, other.height);
  }
  get x() { return this.#x; }
  get y() { return this.#y; }
  get width() { return this.#width; }
  get height() { return this.#height; }
  get left() { return edges(this.x, this.width)[0]; }
  get right() { return edges(this.x, this.width)[1]; }
  get top() { return edges(this.y, this.height)[0]; }
  get bottom() { return edges(this.y, this.height)[1]; }
  toJSON() {
    return { x: this.x, y: this.y, width: this.width, height: this.height,
             top: this.top, right: this.right, bottom: this.bottom, left: this.left };
  }
  // Writable rects keep their numbers in the same fields; only DOMRect's setters write.
  static {
    writeRect = function (rect, field, value) {
      value = Number(value);
      if (field === "x") rect.#x = value;
      else if (field === "y") rect.#y = value;
      else if (field === "width") rect.#width = value;
      else rect.#height = value;
    };
  }
}

class DOMRect extends DOMRectReadOnly {
  // Only rects made by this class take writes (reading it throws for any other object).
  #writable = true;
  #write(field, value) {
    if (this.#writable)
      writeRect(this, field, value);
  }
  get x() { return super.x; }
  set x(value) { this.#write("x", value); }
  get y() { return super.y; }
  set y(value) { this.#write("y", value); }
  get width() { return super.width; }
  set width(value) { this.#write("width", value); }
  get height() { return super.height; }
  set height(value) { this.#write("height", value); }
}

hide(g, "DOMRectReadOnly", DOMRectReadOnly);
hide(g, "DOMRect", DOMRect);

if (typeof g.TextEncoder === "function")
  define(g.TextEncoder.prototype, "encodeInto", function encodeInto(source, destination) {
    if (!(destination instanceof Uint8Array))
      throw new TypeError("encodeInto: the destination is not a Uint8Array");
    var text = String(source), read = 0, written = 0, room = destination.length;
    // Whole characters only: a character whose bytes do not fit ends the copy. A lone
    // surrogate is written as U+FFFD.
    for (var i = 0; i < text.length;) {
      var code = text.codePointAt(i), units = code > 0xffff ? 2 : 1;
      if (code >= 0xd800 && code <= 0xdfff)
        code = 0xfffd;
      var size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
      if (written + size > room)
        break;
      if (size === 1) {
        destination[written++] = code;
      } else {
        var lead = size === 2 ? 0xc0 : size === 3 ? 0xe0 : 0xf0;
        destination[written++] = lead | (code >> (6 * (size - 1)));
        for (var k = size - 2; k >= 0; k--)
          destination[written++] = 0x80 | ((code >> (6 * k)) & 0x3f);
      }
      read += units;
      i += units;
    }
    return { read: read, written: written };
  });

if (typeof g.Headers === "function")
  define(g.Headers.prototype, "getSetCookie", function getSetCookie() {
    // Scripts never see Set-Cookie headers; a list of them is always empty.
    return [];
  });
