// The scripts of a frame's document, run in the frame's realm: its classic scripts one
// by one in document order (each fetched when its turn comes), then its module scripts
// in document order, each once its module graph is loaded.
#pragma once

#include "host/host.h"

#include <deque>
#include <functional>
#include <string>

namespace qb::js {

// One script of a frame: its text, or the URL to fetch it from.
struct FrameScript {
  std::string text;
  std::string url;
  std::string nonce;
  std::string integrity;
};

struct FrameScripts {
  std::deque<FrameScript> classic;
  std::deque<FrameScript> modules;
};

// The scripts of the frame's tree at `base` that the page's policy lets run (a frame
// shares the page's tree, so it is held to the page's policy); all of them are marked
// started, so the page's own runner never runs them.
FrameScripts take_frame_scripts(qb_js *page, qb_node *html, const std::string &base);

// Runs them in the frame realm `frame_realm`, then calls `done` (also when scripts
// may no longer run, or the realm went meanwhile).
void run_frame_scripts(qb_js *page, uint64_t frame_realm, const std::string &base, FrameScripts scripts,
                       std::function<void(qb_js *)> done);

} // namespace qb::js
