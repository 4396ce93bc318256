// The program itself as a child process: started headless with its per-user
// folder below a test's folder, its video frames read from standard output,
// and ended with a termination request as a user's quit would end it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace game_process {

struct frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// One P6 frame of --record-video; false at the end of the stream.
bool read_frame(FILE* in, frame* f);

// Starts build/brakmoor headless with XDG_DATA_HOME = home + "/share", no
// QZ_HOME and no TOVL_LOGFILE, then the "NAME=value" pairs of `environment`.
// Its standard output goes to *out when out is given. The child's pid, or -1.
pid_t start_game(const std::string& home, const std::vector<const char*>& arguments, FILE** out,
    const std::vector<std::string>& environment = {});

// Asks the run to end (SIGTERM), reads what it still writes to `in` (when
// given) so that it never blocks, and waits for it. Its exit status, -1
// when it did not exit by itself, -2 when it hung for two minutes (it is
// then killed).
int end_game(pid_t pid, FILE* in);

} // namespace game_process
