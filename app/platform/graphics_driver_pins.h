#pragma once
// Under the sanitizer build the leak check runs after `main`, when the GL
// driver that the window system loaded at run time (Mesa's software
// rasteriser under Xvfb) has been unloaded again with the display. What the
// driver keeps for good would then show as frames of no module at all, which
// no suppression line can name. Pinning the loaded drivers keeps their frames
// named, so that only the driver's own allocations are suppressed. The
// program and every test program call it before they end.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>
#endif

namespace mv {

inline void pinGraphicsDrivers() {
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            const char *name = info->dlpi_name;
            if (name && std::strstr(name, "/dri/"))
                static_cast<std::vector<std::string> *>(out)->emplace_back(name);
            return 0;
        },
        &drivers);
    // Outside the iteration, which holds the loader's lock.
    for (const std::string &driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

} // namespace mv
