// Application, system and display contexts. They hold no resources: a system
// only names the host the images live on, and a display never opens a window.
#include <cstdint>
#include <memory>
#include <new>

#include "ImagingLibrary.h"
#include "PixelPool.h"
#include "Registry.h"

namespace ImagingLibrary {
namespace {

using detail::Object;

/* An empty context object of the given kind, or null when memory runs out. */
std::shared_ptr<Object> MakeContext(ObjectKind kind) {
    try {
        return std::make_shared<Object>(kind);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool IsLiveSystem(ImagingId system) {
    return detail::Find(system, ObjectKind::System) != nullptr;
}

} // namespace

void AllocApplication(std::int64_t /*flag*/, ImagingId* application) {
    detail::Publish(MakeContext(ObjectKind::Application), application);
}

void AllocSystem(std::int32_t systemType, std::int32_t /*number*/, std::int64_t /*flag*/,
                 ImagingId* system) {
    if (systemType != kSystemVga) {
        if (system) *system = 0;
        return;
    }
    detail::Publish(MakeContext(ObjectKind::System), system);
}

void AllocDisplay(ImagingId system, std::int32_t /*number*/, const char* /*format*/,
                  std::int64_t /*flag*/, ImagingId* display) {
    if (!IsLiveSystem(system)) {
        if (display) *display = 0;
        return;
    }
    detail::Publish(MakeContext(ObjectKind::Display), display);
}

void FreeApplication(ImagingId application) {
    detail::Unregister(application, ObjectKind::Application);
}

void FreeSystem(ImagingId system) {
    // With the last system gone no image is expected soon: the pooled buffers go back.
    if (detail::Unregister(system, ObjectKind::System) && LiveObjectCount(ObjectKind::System) == 0) {
        detail::ReleasePooledBuffers();
    }
}

void FreeDisplay(ImagingId display) {
    detail::Unregister(display, ObjectKind::Display);
}

} // namespace ImagingLibrary
