// Credential types for feature tests (no credential is ever created from a page), the
// media session, and the picture-in-picture members of a browser that has no such mode.
class Credential {
  #id;
  #type;
  constructor(id, type) {
    if (new.target === Credential)
      throw new TypeError("Illegal constructor");
    this.#id = String(id === undefined ? "" : id);
    this.#type = type;
  }
  get id() { return this.#id; }
  get type() { return this.#type; }
}
define(g, "Credential", Credential);
define(g, "PasswordCredential", class PasswordCredential extends Credential {
  #password;
  #name;
  constructor(data) {
    if (!data || typeof data !== "object" || !data.id || !data.password)
      throw new TypeError("PasswordCredential: an id and a password are required");
    super(data.id, "password");
    this.#password = String(data.password);
    this.#name = data.name === undefined ? "" : String(data.name);
  }
  get password() { return this.#password; }
  get name() { return this.#name; }
});
define(g, "FederatedCredential", class FederatedCredential extends Credential {
  #provider;
  constructor(data) {
    if (!data || typeof data !== "object" || !data.id || !data.provider)
      throw new TypeError("FederatedCredential: an id and a provider are required");
    super(data.id, "federated");
    this.#provider = String(data.provider);
  }
  get provider() { return this.#provider; }
});
define(g, "PublicKeyCredential", class PublicKeyCredential extends Credential {
  constructor() {
    throw new TypeError("Illegal constructor");
  }
  static isUserVerifyingPlatformAuthenticatorAvailable() { return resolved(false); }
  static isConditionalMediationAvailable() { return resolved(false); }
});
define(g, "IdentityCredential", class IdentityCredential extends Credential {
  constructor() {
    throw new TypeError("Illegal constructor");
  }
});

class MediaMetadata {
  constructor(init) {
    init = init || {};
    this.title = init.title === undefined ? "" : String(init.title);
    this.artist = init.artist === undefined ? "" : String(init.artist);
    this.album = init.album === undefined ? "" : String(init.album);
    this.artwork = Array.isArray(init.artwork) ? init.artwork.slice() : [];
  }
}
define(g, "MediaMetadata", MediaMetadata);
if (g.navigator)
  define(g.navigator, "mediaSession", {
    metadata: null,
    playbackState: "none",
    setActionHandler: function setActionHandler() {},
    setPositionState: function setPositionState() {},
    setMicrophoneActive: function () {},
    setCameraActive: function () {}
  });

var notAllowed = function (what) {
  return Promise.reject(new g.DOMException(what + " is not available", "NotSupportedError"));
};
if (typeof g.HTMLVideoElement === "function" && g.HTMLVideoElement.prototype) {
  var video = g.HTMLVideoElement.prototype;
  define(video, "requestPictureInPicture", function requestPictureInPicture() {
    return notAllowed("Picture-in-picture");
  });
  if (!("disablePictureInPicture" in video))
    getter(video, "disablePictureInPicture", function () { return true; });
  if (!("webkitPresentationMode" in video))
    getter(video, "webkitPresentationMode", function () { return "inline"; });
  define(video, "webkitSetPresentationMode", function webkitSetPresentationMode() {});
  define(video, "webkitSupportsPresentationMode", function webkitSupportsPresentationMode() { return false; });
}
if (typeof g.HTMLMediaElement === "function" && g.HTMLMediaElement.prototype && !("remote" in g.HTMLMediaElement.prototype))
  getter(g.HTMLMediaElement.prototype, "remote", function () {
    return {
      state: "disconnected",
      prompt: function () { return notAllowed("Remote playback"); },
      watchAvailability: function () { return notAllowed("Remote playback"); },
      cancelWatchAvailability: function () { return resolved(undefined); },
      addEventListener: function () {},
      removeEventListener: function () {}
    };
  });
if (g.document) {
  if (!("pictureInPictureEnabled" in g.document))
    getter(g.document, "pictureInPictureEnabled", function () { return false; });
  if (!("pictureInPictureElement" in g.document))
    getter(g.document, "pictureInPictureElement", function () { return null; });
  define(g.document, "exitPictureInPicture", function exitPictureInPicture() {
    return Promise.reject(new g.DOMException("No element is in picture-in-picture", "InvalidStateError"));
  });
}
