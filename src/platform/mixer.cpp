// The software mixer of the queued-output and readback drivers.
//
// Cheap integer mixing: each half (left, right) of a voice has one of 32
// loudness levels, and a sample is scaled by one lookup in that level's
// table. Voices sit in per-level lists, so the loudest are mixed first while
// the voice budget lasts; the rest only advance in time. A change of level,
// a restart or a stop waits for the voice's next sign change, so that no
// click is heard. Sounds are resampled to the mixer rate once, when they are
// created; while playing they step through their bytes in 32.32 fixed point.

#include "platform/audio_local.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

constexpr int level_count = 32;

struct mixer_voice;

// One half of a voice, linked into the list of its level.
struct mixer_node {
    mixer_voice* owner;
    mixer_node* next;
    mixer_node* previous;
    uint8_t* position;      // into the data bytes
    uint32_t fraction;      // of the position, in 2^-32 of one byte
    int level;              // 0..31
    int last_level;         // the level it was mixed at in the previous block
};

struct mixer_voice {
    mixer_node left;
    mixer_node right;
    int mixer_rate;
    int rate;               // data bytes played per second
    int volume;             // 0..32767
    int pan;                // -32768..32767
    int flags;
    sound_data* data;
};

// Row 0 stands for level 0 and stays silent; rows 1..31 are the level tables.
int8_t volume_tables[level_count][256];
mixer_node* left_lists[level_count];
mixer_node* right_lists[level_count];
int tables_built;

mixer_voice* voice_of(tovl_sound* sound)
{
    return reinterpret_cast<mixer_voice*>(sound);
}

tovl_sound* sound_of(mixer_voice* voice)
{
    return reinterpret_cast<tovl_sound*>(voice);
}

// Level L scales v = s - 128 by L/32, measured from |v| - 1, so that full
// level stays inside the byte range with headroom for rounding.
int table_entry(int level, int s)
{
    int v = s - 128;
    if (v == 0 || level <= 0)
        return 0;
    int magnitude = ((v < 0 ? -v : v) - 1) * level / 32;
    return v < 0 ? -magnitude : magnitude;
}

void build_tables()
{
    for (int level = 0; level < level_count; level++)
        for (int s = 0; s < 256; s++)
            volume_tables[level][s] = int8_t(table_entry(level, s));
    for (int level = 0; level < level_count; level++) {
        left_lists[level] = nullptr;
        right_lists[level] = nullptr;
    }
    tables_built = 1;
}

mixer_node** list_of(mixer_node* node)
{
    return node == &node->owner->left ? &left_lists[node->level] : &right_lists[node->level];
}

void node_link(mixer_node* node)
{
    mixer_node** head = list_of(node);
    node->previous = nullptr;
    node->next = *head;
    if (*head)
        (*head)->previous = node;
    *head = node;
}

void node_unlink(mixer_node* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        *list_of(node) = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->next = nullptr;
    node->previous = nullptr;
}

void voice_start(mixer_voice* voice)
{
    node_link(&voice->left);
    if (voice->flags & voice_stereo)
        node_link(&voice->right);
}

void voice_stop(mixer_voice* voice)
{
    node_unlink(&voice->left);
    if (voice->flags & voice_stereo)
        node_unlink(&voice->right);
}

// Volume and pan give the two levels; a playing voice moves to the lists of
// its new levels.
void voice_set_levels(mixer_voice* voice)
{
    int playing = voice->flags & voice_playing;
    if (playing)
        voice_stop(voice);
    uint32_t volume = uint32_t(voice->volume);
    voice->left.level = int((uint32_t(32767 - voice->pan) * volume) >> 26);
    voice->right.level = int((uint32_t(voice->pan + 32768) * volume) >> 26);
    if (playing)
        voice_start(voice);
}

// The step through the data per output sample in 32.32 fixed point: whole
// bytes rate / mixer rate, and a fraction built the way the tables of the
// mixer expect it, (rate mod mixer rate) * floor(2^31 / mixer rate) * 2.
uint64_t voice_step(const mixer_voice* voice)
{
    uint32_t rate = uint32_t(voice->rate);
    uint32_t mixer_rate = uint32_t(voice->mixer_rate);
    uint32_t whole = rate / mixer_rate;
    uint32_t fraction = (rate % mixer_rate) * (0x80000000u / mixer_rate) * 2u;
    return (uint64_t(whole) << 32) | fraction;
}

// How many output samples can be taken from position p (32.32) before the
// position passes the data end, at most limit.
int samples_to_end(uint64_t p, uint64_t end, uint64_t step, int limit)
{
    if (step == 0)
        return limit;
    uint64_t count = (end - p + step - 1) / step;
    return count < uint64_t(limit) ? int(count) : limit;
}

// Mixes one node for n samples into acc: audibly at its level, or silently
// (advancing only).
void mixer_mix_voice(mixer_node* node, int32_t* acc, int n, int audible)
{
    mixer_voice* voice = node->owner;
    const uint8_t* bytes = voice->data->bytes;
    uint64_t length = uint64_t(voice->data->length);
    uint64_t end = length << 32;
    uint64_t p = (uint64_t(node->position - bytes) << 32) | node->fraction;
    uint64_t step = voice_step(voice);
    int target = audible && !(voice->flags & voice_finished) ? node->level : 0;
    int done = 0;

    // Hold the old level (or, for a restart, the old position) until the
    // current half-wave ends, so that the change lands on a sign change.
    if ((node->last_level != 0 && node->last_level != target) || (voice->flags & voice_restart)) {
        const int8_t* table = volume_tables[node->last_level];
        int limit = samples_to_end(p, end, step, n);
        int sign = bytes[p >> 32] & 0x80;
        while (done < limit && (bytes[p >> 32] & 0x80) == sign) {
            acc[done++] += table[bytes[p >> 32]];
            p += step;
        }
        if (p >= end) {
            p = 0;
            if (!(voice->flags & voice_loop))
                voice->flags |= voice_finished;
        }
    }

    node->last_level = target;
    if (voice->flags & voice_restart)
        p = 0;

    if (!(voice->flags & voice_finished) && done < n) {
        if (target == 0) {
            // Unheard: jump ahead by arithmetic instead of sample by sample.
            uint64_t advance = uint64_t(n - done) * uint32_t(voice->rate) / uint32_t(voice->mixer_rate);
            uint64_t offset = (p >> 32) + advance;
            if (offset >= length) {
                if (voice->flags & voice_loop) {
                    offset %= length;
                } else {
                    voice->flags |= voice_finished;
                    offset = 0;
                }
            }
            p = offset << 32;
        } else {
            const int8_t* table = volume_tables[target];
            while (done < n) {
                int count = samples_to_end(p, end, step, n - done);
                int32_t* out = acc + done;
                if (step == (uint64_t(1) << 32)) {
                    // At the mixer rate: one byte per sample.
                    const uint8_t* in = bytes + (p >> 32);
                    for (int i = 0; i < count; i++)
                        out[i] += table[in[i]];
                    p += uint64_t(count) << 32;
                } else {
                    for (int i = 0; i < count; i++) {
                        out[i] += table[bytes[p >> 32]];
                        p += step;
                    }
                }
                done += count;
                if (p < end)
                    break;
                // The data end: every byte up to it has been played.
                if (voice->flags & voice_loop) {
                    p %= end;
                } else {
                    voice->flags |= voice_finished;
                    p = 0;
                    break;
                }
            }
        }
    }

    if (p >= end)
        p = 0;
    node->position = voice->data->bytes + (p >> 32);
    node->fraction = uint32_t(p);
}

int clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

} // namespace

int mixer_table_value(int level, int s)
{
    if (!tables_built)
        build_tables();
    return volume_tables[clamp(level, 0, level_count - 1)][s & 255];
}

// ---------------------------------------------------------------------------
// Sound operations
// ---------------------------------------------------------------------------

tovl_sound* mixer_sound_create(tovl_mixer* mixer, int length, const void* data, int rate)
{
    // The stored length: the data resampled to the mixer rate.
    if (length < 1 || rate < 0 || mixer->rate < 1)
        return nullptr;
    int64_t stored = rate ? int64_t(length) * mixer->rate / rate : length;
    if (stored < 1 || stored > 0x7fffffff)
        return nullptr;

    if (!tables_built)
        build_tables();

    sound_data* block = sound_data_create(int(stored), nullptr);
    if (!block)
        return nullptr;
    mixer_voice* voice = static_cast<mixer_voice*>(calloc(1, sizeof(mixer_voice)));
    if (!voice) {
        sound_data_release(block);
        return nullptr;
    }

    // Resample by picking: byte k is data[floor(k * length / stored)].
    const uint8_t* in = static_cast<const uint8_t*>(data);
    int m = int(stored);
    int whole = length / m;
    int remainder = length % m;
    int source = 0;
    int carry = 0;
    for (int k = 0; k < m; k++) {
        block->bytes[k] = in[source];
        source += whole;
        carry += remainder;
        if (carry >= m) {
            carry -= m;
            source++;
        }
    }

    voice->data = block;
    voice->left.owner = voice;
    voice->right.owner = voice;
    voice->left.position = block->bytes;
    voice->right.position = block->bytes;
    voice->mixer_rate = mixer->rate;
    voice->rate = mixer->rate;
    voice->flags = mixer->stereo ? voice_stereo : 0;
    tovl_sound* sound = sound_of(voice);
    mixer_sound_set_volume(sound, 32767);
    mixer_sound_set_pan(sound, 0);
    mixer_sound_set_loop(sound, 0);
    return sound;
}

tovl_sound* mixer_sound_duplicate(tovl_sound* sound)
{
    mixer_voice* source = voice_of(sound);
    mixer_voice* voice = static_cast<mixer_voice*>(malloc(sizeof(mixer_voice)));
    if (!voice)
        return nullptr;
    *voice = *source;
    voice->flags &= ~(voice_playing | voice_restart | voice_finished);
    for (mixer_node* node : {&voice->left, &voice->right}) {
        node->owner = voice;
        node->next = nullptr;
        node->previous = nullptr;
        node->last_level = 0;
    }
    sound_data_retain(voice->data);
    return sound_of(voice);
}

void mixer_sound_free(tovl_sound* sound)
{
    mixer_voice* voice = voice_of(sound);
    if (voice->flags & voice_playing)
        voice_stop(voice);
    sound_data_release(voice->data);
    free(voice);
}

int mixer_sound_play(tovl_sound* sound)
{
    mixer_voice* voice = voice_of(sound);
    voice->flags |= voice_restart;
    voice->flags &= ~voice_finished;
    if (!(voice->flags & voice_playing)) {
        voice->flags |= voice_playing;
        voice_start(voice);
    }
    return 1;
}

int mixer_sound_stop(tovl_sound* sound)
{
    voice_of(sound)->flags |= voice_finished;
    return 1;
}

int mixer_sound_set_rate(tovl_sound* sound, int rate)
{
    // A voice can hold still but not run backwards through its data.
    voice_of(sound)->rate = rate < 0 ? 0 : rate;
    return 1;
}

int mixer_sound_set_volume(tovl_sound* sound, int volume)
{
    mixer_voice* voice = voice_of(sound);
    voice->volume = clamp(volume, 0, 32767);
    voice_set_levels(voice);
    return 1;
}

int mixer_sound_set_pan(tovl_sound* sound, int pan)
{
    mixer_voice* voice = voice_of(sound);
    // On one output channel a full-left pan puts the whole volume on it.
    if (!(voice->flags & voice_stereo) || pan < -32768)
        pan = -32768;
    voice->pan = pan > 32767 ? 32767 : pan;
    voice_set_levels(voice);
    return 1;
}

int mixer_sound_set_loop(tovl_sound* sound, int loop)
{
    mixer_voice* voice = voice_of(sound);
    if (loop)
        voice->flags |= voice_loop;
    else
        voice->flags &= ~voice_loop;
    return 1;
}

int mixer_sound_get_position(tovl_sound* sound)
{
    mixer_voice* voice = voice_of(sound);
    if ((voice->flags & (voice_playing | voice_restart)) != voice_playing)
        return 0;
    return int(voice->left.position - voice->data->bytes);
}

int mixer_sound_write(tovl_sound* sound, int count, const void* source, int offset)
{
    mixer_voice* voice = voice_of(sound);
    sound_write_span span;
    if (!sound_write_reduce(voice->data->length, count, source, offset, &span))
        return 0;
    sound_data_write(voice->data, span);
    return 1;
}

mixer_voice_view mixer_voice_inspect(tovl_sound* sound)
{
    mixer_voice* voice = voice_of(sound);
    return {voice->flags, voice->left.level, voice->right.level, voice->data->length};
}

// ---------------------------------------------------------------------------
// Block mix
// ---------------------------------------------------------------------------

void mixer_mix_block(tovl_mixer* mixer)
{
    int n = mixer->block_samples;
    int stereo = mixer->stereo && mixer->right;
    memset(mixer->left, 0, size_t(n) * sizeof(int32_t));
    if (stereo)
        memset(mixer->right, 0, size_t(n) * sizeof(int32_t));

    // Loudest first; each heard node uses one unit of the budget, so a
    // stereo voice costs two.
    if (tables_built) {
        int budget = mixer->voice_budget;
        for (int level = level_count - 1; level >= 0; level--) {
            mixer_node* left = left_lists[level];
            mixer_node* right = right_lists[level];
            while (left || right) {
                if (left) {
                    mixer_node* next = left->next;
                    int audible = budget > 0 && level >= 1;
                    budget -= audible;
                    mixer_mix_voice(left, mixer->left, n, audible);
                    left = next;
                }
                if (right) {
                    mixer_node* next = right->next;
                    int audible = budget > 0 && level >= 1;
                    budget -= audible;
                    mixer_mix_voice(right, stereo ? mixer->right : mixer->left, n, audible);
                    right = next;
                }
            }
        }

        // The block is done: restarts are taken, the right half follows the
        // left one, and finished voices leave the lists.
        for (int level = 0; level < level_count; level++) {
            mixer_node* node = left_lists[level];
            while (node) {
                mixer_node* next = node->next;
                mixer_voice* voice = node->owner;
                voice->flags &= ~voice_restart;
                voice->right.position = voice->left.position;
                voice->right.fraction = voice->left.fraction;
                if (voice->flags & voice_finished) {
                    voice->flags &= ~(voice_finished | voice_playing);
                    voice_stop(voice);
                }
                node = next;
            }
        }
    }

    // Convert to the output format, interleaving left and right.
    int channels = stereo ? 2 : 1;
    if (mixer->sixteen_bit) {
        int16_t* out = reinterpret_cast<int16_t*>(mixer->output);
        for (int i = 0; i < n; i++) {
            out[i * channels] = int16_t(clamp(mixer->left[i], -127, 127) * 256);
            if (stereo)
                out[i * 2 + 1] = int16_t(clamp(mixer->right[i], -127, 127) * 256);
        }
    } else {
        uint8_t* out = mixer->output;
        for (int i = 0; i < n; i++) {
            out[i * channels] = uint8_t(clamp(mixer->left[i], -128, 127) + 128);
            if (stereo)
                out[i * 2 + 1] = uint8_t(clamp(mixer->right[i], -128, 127) + 128);
        }
    }
}
