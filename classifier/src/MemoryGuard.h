// Out-of-memory at the public boundary: no exception leaves a method of ADC.
#ifndef CINDREL_MEMORY_GUARD_H
#define CINDREL_MEMORY_GUARD_H

#include <new>
#include <utility>

namespace cindrel {

/* Runs work and returns its result, or failure when memory for it could not be had. */
template <class Result, class Work>
Result FailOnMemoryExhaustion(Result failure, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

}  // namespace cindrel

#endif
