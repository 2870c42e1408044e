// Puts the calling thread into the "C" locale for the lifetime of the object,
// so that numbers in the text files are written and read with a full stop as
// decimal point whatever locale the host has set. uselocale() acts on the
// calling thread only, so hosts running objects on several threads are safe.
#ifndef CINDREL_CLOCALE_SCOPE_H
#define CINDREL_CLOCALE_SCOPE_H

#include <clocale>
#include <locale.h>

namespace cindrel {

class CLocaleScope {
public:
    CLocaleScope()
        : cLocale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))),
          previous_(cLocale_ ? uselocale(cLocale_) : static_cast<locale_t>(0)) {}
    ~CLocaleScope() {
        if (cLocale_) {
            uselocale(previous_);
            freelocale(cLocale_);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t cLocale_;
    locale_t previous_;
};

}  // namespace cindrel

#endif
