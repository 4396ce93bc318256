// Sizing the resident-memory range before each race.

#include "files/files.h"
#include "files/startup_local.h"

#include <sys/sysinfo.h>

void working_set_tune_for(uint64_t total_memory)
{
    constexpr uint64_t mib = 1048576;
    if (total_memory < 64 * mib) {
        tovl_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    uint64_t maximum = (total_memory < 2048 * mib ? total_memory : 2048 * mib) - 32 * mib;
    uint64_t minimum = maximum < 1024 * mib ? maximum : 1024 * mib;
    tovl_log("Setting working set range to %u - %u\n", unsigned(minimum), unsigned(maximum));
    // Linux lets no process ask for a resident range, so the request always
    // fails here; the line says so, as on a system that refused it.
    tovl_log("Working set update failed\n");
}

void working_set_tune()
{
    struct sysinfo info;
    uint64_t total = 0;
    if (sysinfo(&info) == 0)
        total = uint64_t(info.totalram) * uint64_t(info.mem_unit ? info.mem_unit : 1);
    working_set_tune_for(total);
}
