// Structured copies of script values: written once, read into this page or another
// page of the process. Blob and File objects travel by their (shared, immutable) bytes.
#pragma once

#include "web/web.h"

#include <js/StructuredClone.h>

#include <memory>
#include <vector>

namespace qb::js::web {

struct BlobRecord;

class ClonedValue {
public:
  ClonedValue();
  ~ClonedValue();
  ClonedValue(const ClonedValue &) = delete;
  ClonedValue &operator=(const ClonedValue &) = delete;

  // Serialises the value; false with an exception pending (a function, a symbol, a host
  // object that cannot be copied: TypeError "DataCloneError: ...").
  bool write(JSContext *cx, JS::HandleValue value);
  // A new copy in the context's current realm (may be called more than once).
  bool read(JSContext *cx, JS::MutableHandleValue out);

  std::vector<BlobRecord> blobs; // the Blob and File objects met, by index

private:
  std::unique_ptr<JSAutoStructuredCloneBuffer> buffer_;
};

// structuredClone in one step.
bool structured_clone(JSContext *cx, JS::HandleValue value, JS::MutableHandleValue out);
bool install_structured_clone(JSContext *cx, qb_js *page);

} // namespace qb::js::web
