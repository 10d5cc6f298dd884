// Internal to the media broker.
#pragma once

// Sends one URL to the broker; false (and the broker forgotten) when there is none or
// it is gone.
bool qb_media_broker_send(const char *url);
