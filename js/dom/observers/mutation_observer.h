// Mutation records: every change that script makes to the document is reported through
// queue_mutation, which gives each interested MutationObserver of the page one record and
// schedules their delivery as one script job. The records and registrations hold the
// script objects of the nodes they name, so no node they name is freed before they go.
#pragma once

#include "host/host.h"

namespace qb::js {

enum class MutationType { child_list, attributes, character_data };

// Reports one change. For child lists `added` or `removed` is set (a change with neither is
// dropped) with the siblings around it; attribute changes give the name as the caller
// spelled it and the old value (NULL when the attribute was absent); text changes give the
// old text. Cheap when the page has no MutationObserver.
void queue_mutation(qb_js *page, MutationType type, qb_node *target, qb_node *added, qb_node *removed,
                    qb_node *previous, qb_node *next, const char *attribute, const char *old_value);

inline bool observes_mutations(const qb_js *page)
{
  return page && !page->mutation_observers.empty();
}

// The global MutationObserver constructor.
bool install_mutation_observer(JSContext *cx, JS::HandleObject global);
// The observers that watch something are kept alive by their page.
void trace_mutation_observers(qb_js *page, JSTracer *trc);
// Document start: every observer of the page is disconnected.
void disconnect_mutation_observers(qb_js *page);
// The page ends: observers forget it (their objects may outlive it).
void forget_mutation_observers(qb_js *page);

} // namespace qb::js
