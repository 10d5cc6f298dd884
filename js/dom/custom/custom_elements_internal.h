// The page's custom-element state, shared by the registry object and the reactions.
#pragma once

#include "custom_elements.h"

#include <string>
#include <string_view>
#include <vector>

namespace qb::js {

struct CustomElementRegistry {
  struct Definition {
    std::string name; // lower case
    JS::Heap<JSObject *> constructor;
  };
  struct Waiter {
    std::string name;
    JS::Heap<JSObject *> promise;
  };
  std::vector<Definition> definitions; // few per page: searched in order
  std::vector<Waiter> waiters;         // whenDefined promises of names not defined yet
  // The element whose constructor runs now (its `super()` yields it), and how many
  // upgrade constructors are running: walks started meanwhile wait for the outer one.
  qb_node *constructing = nullptr;
  int construction_depth = 0;
  // A walk was asked for while a constructor ran: the upgraded element's children are
  // walked once it returns.
  bool walk_waiting = false;
  // Raised while attributeChangedCallback runs, so that attributes the callback sets
  // do not call it again.
  int callback_depth = 0;

  const Definition *find(std::string_view name) const;
  const Definition *find(JSObject *constructor) const;
};

CustomElementRegistry *registry_of(const qb_js *page);
// The name as a definition would store it: ASCII lower case.
std::string lower_ascii(std::string_view text);
// Upgrades one element to the class (the constructor runs unless the element already
// has this class), then connects it when it is in the document.
void upgrade_element(JSContext *cx, qb_js *page, qb_node *element, JS::HandleObject constructor);
// Reports the pending exception of a page callback to the console; always clears it.
void report_custom_element_error(JSContext *cx, qb_js *page, const char *what);

} // namespace qb::js
