// Mutexes for the library's threads. Recursive, like the host mutexes the
// window and input code was designed around.

#include "platform/platform.h"
#include "platform/platform_local.h"

#include <mutex>
#include <new>

struct tovl_mutex {
    std::recursive_mutex lock;
};

tovl_mutex* tovl_mutex_create()
{
    return new (std::nothrow) tovl_mutex;
}

int tovl_mutex_lock(tovl_mutex* mutex)
{
    mutex->lock.lock();
    return 1;
}

void tovl_mutex_unlock(tovl_mutex* mutex)
{
    mutex->lock.unlock();
}

void tovl_handle_close(tovl_mutex* mutex)
{
    delete mutex;
}
