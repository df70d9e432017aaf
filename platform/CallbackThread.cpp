/*
 * Helpers for the callback thread that do not depend on its Block type.
 */
#include "platform/CallbackThread.h"

#include <pthread.h>

#include <cstdio>

namespace platform {

void nameThisThread(const char* name)
{
    // Linux takes at most 15 characters; a longer name leaves the old one in place.
    pthread_setname_np(pthread_self(), name);
}

void reportCallbackThrew(const char* role)
{
    std::fprintf(stderr, "audio: a %s callback threw; ignored\n", role);
}

} // namespace platform
