// The audio front end: the current driver and its sounds.

#include "platform/platform.h"

struct tovl_audio {
    int open;
};

void tovl_audio_close(tovl_audio* audio)
{
    if (audio)
        audio->open = 0;
}
