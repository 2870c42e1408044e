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

bool IsLiveSystem(ImagingId system) {
    return detail::Find(system, ObjectKind::System) != nullptr;
}

} // namespace

void AllocApplication(std::int64_t /*flag*/, ImagingId* application) {
    detail::AllocAndPublish<Object>(true, application, ObjectKind::Application);
}

void AllocSystem(std::int32_t systemType, std::int32_t /*number*/, std::int64_t /*flag*/,
                 ImagingId* system) {
    if (systemType != kSystemVga) {
        if (system) *system = 0;
        return;
    }
    detail::AllocAndPublish<Object>(true, system, ObjectKind::System);
}

void AllocDisplay(ImagingId system, std::int32_t /*number*/, const char* /*format*/,
                  std::int64_t /*flag*/, ImagingId* display) {
    detail::AllocAndPublish<Object>(IsLiveSystem(system), display, ObjectKind::Display);
}

void FreeApplication(ImagingId application) {
    detail::Unregister(application, ObjectKind::Application);
}

void FreeSystem(ImagingId system) {
    // With the last system gone no image is expected soon: the thread's pooled buffers go to the
    // shared store, which keeps only what threads handed over a moment ago.
    if (detail::Unregister(system, ObjectKind::System) && LiveObjectCount(ObjectKind::System) == 0) {
        detail::ReleaseIdlePooledBuffers();
    }
}

void FreeDisplay(ImagingId display) {
    detail::Unregister(display, ObjectKind::Display);
}

} // namespace ImagingLibrary
