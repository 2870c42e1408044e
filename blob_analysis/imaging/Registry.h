// The registry of imaging objects: identifiers to shared objects.
//
// Lookups copy a shared_ptr under the lock of the identifier's shard and
// release it at once, so pixel work never runs under a registry lock and an
// object stays alive while an operation uses it, even if another thread frees
// its identifier. Threads working on their own objects rarely meet in a shard.
#ifndef VELLUMOR_IMAGING_REGISTRY_H
#define VELLUMOR_IMAGING_REGISTRY_H

#include <memory>
#include <new>
#include <utility>

#include "ImagingLibrary.h"

namespace ImagingLibrary::detail {

struct Object {
    explicit Object(ObjectKind k) : kind(k) {}
    virtual ~Object() = default;
    const ObjectKind kind;
};

/* Registers an object and returns its new identifier, 0 when none is free. */
ImagingId Register(std::shared_ptr<Object> object);

/* The object of an identifier, or null when it is unknown or of another kind. */
std::shared_ptr<Object> Find(ImagingId id, ObjectKind kind);

/* Removes an identifier of the given kind; false when there is none. */
bool Unregister(ImagingId id, ObjectKind kind);

/* Sets the identifier the counter tries next (values below 1 mean 1); lets tests
   reach the wrap-around of the counter. */
void SetNextIdentifierForTest(ImagingId next);

/* Typed lookup: T must derive from Object and be the type registered for kind. */
template <class T>
std::shared_ptr<T> FindAs(ImagingId id, ObjectKind kind) {
    return std::static_pointer_cast<T>(Find(id, kind));
}

/* Writes the identifier of a newly made object into *out (0 when object is null or no identifier is
   free). Without out nothing is registered, since no one could name or free the object. */
inline void Publish(std::shared_ptr<Object> object, ImagingId* out) {
    if (!out) return;
    const bool made = object != nullptr;
    *out = made ? Register(std::move(object)) : 0;
    if (made && *out == 0) NoteFailure(); // no memory for its entry, or no identifier free
}

/* A new T made from args, or null when memory runs out. */
template <class T, class... Args>
std::shared_ptr<T> MakeObject(Args&&... args) {
    try {
        return std::make_shared<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        NoteFailure();
        return nullptr;
    }
}

/* Makes a T from args when allowed and publishes it: *out is its new identifier, or 0 when it is
   not allowed, memory runs out or no identifier is free. */
template <class T, class... Args>
void AllocAndPublish(bool allowed, ImagingId* out, Args&&... args) {
    Publish(allowed ? MakeObject<T>(std::forward<Args>(args)...) : nullptr, out);
}

} // namespace ImagingLibrary::detail

#endif
