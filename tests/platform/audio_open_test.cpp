// Opening audio on a machine with no sound card: both drivers fail, and the
// sound libraries under them print nothing on standard error (the game says
// in one line of its own that it runs without sound).

#include "platform/audio_local.h"
#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool machine_has_a_sound_card()
{
    std::string cards = test_support::read_file("/proc/asound/cards");
    return !cards.empty() && cards.find("no soundcards") == std::string::npos;
}

TEST(AudioOpen, WithNoSoundCardTheSoundLibrariesPrintNothing)
{
    if (machine_has_a_sound_card())
        GTEST_SKIP() << "this machine has a sound card: the drivers would open";
    // The real back ends, not the null and dummy outputs the other tests use.
    setenv("ALSOFT_DRIVERS", "alsa", 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    unsetenv("TOVL_OPTIONS");

    std::string capture = test_support::temp_dir() + "/stderr.txt";
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(saved, 0);
    ASSERT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    close(fd);
    tovl_audio* audio = tovl_audio_open(nullptr);
    // Standard error is the test's again once the open is over.
    fprintf(stderr, "after the open\n");
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    if (audio)
        tovl_audio_close(audio);
    EXPECT_EQ(audio, nullptr);
    EXPECT_EQ(test_support::read_file(capture), "after the open\n");
}

} // namespace
