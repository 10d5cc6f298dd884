// A proxy handler base for host objects whose own properties are computed (dataset,
// storage): an ordinary prototype and an object that always stays extensible.
//
// Only for files built without RTTI (the engine library has none).
#pragma once

#include <js/Proxy.h>

namespace qb::js {

class PlainProxyHandler : public ::js::BaseProxyHandler {
public:
  constexpr explicit PlainProxyHandler(const void *family) : BaseProxyHandler(family) {}

  bool getPrototypeIfOrdinary(JSContext *, JS::HandleObject proxy, bool *is_ordinary,
                              JS::MutableHandleObject protop) const override
  {
    *is_ordinary = true;
    protop.set(::js::GetStaticPrototype(proxy));
    return true;
  }

  bool preventExtensions(JSContext *, JS::HandleObject, JS::ObjectOpResult &result) const override
  {
    return result.failCantPreventExtensions();
  }

  bool isExtensible(JSContext *, JS::HandleObject, bool *extensible) const override
  {
    *extensible = true;
    return true;
  }
};

} // namespace qb::js
