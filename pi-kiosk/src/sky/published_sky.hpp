#pragma once
// The sky snapshot as published to the handlers: defined by the sky service, which renders it once.
// Handlers and the latest-value channel only pass pointers to it around.

#include <memory>

namespace ambrelis::kiosk {

struct PublishedSky;
using PublishedSkyPtr = std::shared_ptr<const PublishedSky>;  // nullptr: no snapshot yet

}  // namespace ambrelis::kiosk
