// Reliable messages: the outgoing queue with one message in flight, the
// in-order delivery of the server's messages, what the server sends that way
// (text, gate times, commands) and the file sender.

#include "net/net.h"
#include "net/net_local.h"

#include "files/files.h"
#include "track/track.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

reliable_message* reliable_out_queue;
reliable_message* reliable_held_list;
uint32_t reliable_out_seq;
uint32_t reliable_in_seq;

stream* outgoing_file;
int file_send_ready;
double next_part_time;
char namefile_text[1024];

namespace {

constexpr double resend_interval = 0.5;
constexpr double part_interval = 0.25;
constexpr int part_bytes = 256;
constexpr int gate_index_limit = 256 * 256;

// How many gate positions another rider's times may name: the race's laps
// of the track's gates and one lap more, so a server's number never makes a
// bike's gate list grow past the race. A track without gates has none.
uint32_t gate_positions()
{
    if (!gate_records || gate_count <= 0 || first_lap_length <= 0)
        return 0;
    if (normal_lap_length <= 0)
        return uint32_t(first_lap_length);
    long long n = first_lap_length + (long long)normal_lap_length * (race_final_laps + 1LL);
    return uint32_t(n < gate_index_limit ? n : gate_index_limit);
}

reliable_message* new_message(int length)
{
    auto* m = static_cast<reliable_message*>(checked_malloc(sizeof(reliable_message) + size_t(length)));
    m->resend_time = 0.0;
    m->next = nullptr;
    m->sequence = 0;
    m->length = length;
    return m;
}

void free_list(reliable_message*& list)
{
    while (list) {
        reliable_message* next = list->next;
        free(list);
        list = next;
    }
}

void send_ack(uint32_t sequence)
{
    uint8_t p[13];
    p[0] = 18;
    put_u32(p + 1, uint32_t(client_slot));
    put_u32(p + 5, connection_id);
    put_u32(p + 9, sequence);
    if (net_send(udp_socket, p, 13, &server_address_record) < 0 && net_last_error)
        console_printf("sendto error (%.100s)", net_last_error);
}

// A payload as a terminated text, cut at the packet's end.
std::string payload_text(const uint8_t* packet, int length)
{
    return std::string(reinterpret_cast<const char*>(packet + 6), size_t(length - 6));
}

// After leading white space, the word followed by white space or the end;
// the text after the word, or null.
const char* after_word(const char* text, const char* word)
{
    while (isspace(static_cast<unsigned char>(*text)))
        text++;
    size_t n = strlen(word);
    if (strncmp(text, word, n) != 0)
        return nullptr;
    char next = text[n];
    if (next && !isspace(static_cast<unsigned char>(next)))
        return nullptr;
    return text + n;
}

void command_no_arcade()
{
    arcade_disabled = 1;
    if (setting_arcade_physics.current)
        console_print("Arcade physics disabled");
    for (int slot = 0; slot < rider_slot_count; slot++)
        if (slot_control[slot] == 0 && slot_bike[slot])
            bike_set_arcade_physics(slot_bike[slot], 0);
}

void command_knockout(const char* rest)
{
    int value = 0;
    const char* at = rest;
    for (int& k : knockout_table) {
        char* end;
        long v = strtol(at, &end, 10);
        if (end != at) {
            value = int(v);
            at = end;
        }
        k = value;
    }
}

// The file parts still waiting in the queue go: the server said no. The
// head stays when it has gone out once (the server may hold its number
// already), and the messages behind the dropped parts take the freed
// numbers, so the server's count of our messages runs on without a gap.
void drop_unsent_parts()
{
    if (!reliable_out_queue)
        return;
    uint32_t next = reliable_out_queue->sequence;
    reliable_message** link = &reliable_out_queue;
    while (*link) {
        reliable_message* m = *link;
        bool sent = m == reliable_out_queue && m->resend_time != 0.0;
        bool part = m->length >= 24 && m->packet[13] == 24 && !memcmp(m->packet + 14, "sendpart -", 10);
        if (part && !sent) {
            *link = m->next;
            free(m);
            continue;
        }
        m->sequence = next++;
        put_u32(m->packet + 9, m->sequence);
        link = &m->next;
    }
    reliable_out_seq = next;
}

void server_command(const char* text)
{
    float f;
    const char* rest;
    if (!strcmp(text, "no_arcade")) {
        command_no_arcade();
    } else if (sscanf(text, "off_course_bias %f", &f) == 1) {
        off_course_bias = f;
    } else if (sscanf(text, "off_course_scale %f", &f) == 1) {
        off_course_scale = f;
    } else if ((rest = after_word(text, "knockout"))) {
        command_knockout(rest);
    } else if (!strcmp(text, "sendready")) {
        file_send_ready = 1;
    } else if (after_word(text, "senddenied")) {
        console_print("Send file denied");
        file_send_ready = 0;
        if (outgoing_file) {
            stream_close(outgoing_file);
            outgoing_file = nullptr;
            namefile_text[0] = 0;
        }
        drop_unsent_parts();
    }
}

void gate_times(const uint8_t* payload, int n)
{
    if (n < 8 || get_u32(payload) != session_id)
        return;
    uint32_t count = get_u32(payload + 4);
    uint32_t limit = gate_positions();
    const uint8_t* e = payload + 8;
    for (uint32_t i = 0; i < count && (e - payload) + 12 <= n; i++, e += 12) {
        uint32_t slot = get_u32(e), gate = get_u32(e + 4), tick = get_u32(e + 8);
        if (int(slot) == client_slot || slot >= uint32_t(rider_slot_count) || !slot_bike[slot])
            continue;
        if (gate >= limit)
            continue;
        bike_pass_gate(slot_bike[slot], int(gate), int(tick));
        bike_set_gates_passed(slot_bike[slot], int(gate) + 1);
    }
    update_classification();
}

} // namespace

void queue_reliable_message(int type, const void* payload, int n)
{
    if (udp_socket == -1) {
        console_print("Not connected to server");
        return;
    }
    if (n > reliable_payload_max)
        n = reliable_payload_max;
    if (n < 0)
        n = 0;
    reliable_message* m = new_message(14 + n);
    m->sequence = reliable_out_seq++;
    m->packet[0] = 17;
    put_u32(m->packet + 1, uint32_t(client_slot));
    put_u32(m->packet + 5, connection_id);
    put_u32(m->packet + 9, m->sequence);
    m->packet[13] = uint8_t(type);
    if (n)
        memcpy(m->packet + 14, payload, size_t(n));
    reliable_message** tail = &reliable_out_queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = m;
}

void reliable_send_head()
{
    reliable_message* m = reliable_out_queue;
    if (!m || !(m->resend_time < game_clock))
        return;
    m->resend_time = game_clock + resend_interval;
    if (net_send(udp_socket, m->packet, m->length, &server_address_record) < 0 && net_last_error)
        console_printf("sendto error (%.100s)", net_last_error);
}

void reliable_acknowledged(const uint8_t* packet, int length)
{
    if (length < 5 || !reliable_out_queue)
        return;
    if (get_u32(packet + 1) != reliable_out_queue->sequence)
        return;
    reliable_message* head = reliable_out_queue;
    reliable_out_queue = head->next;
    free(head);
}

void reliable_receive(const uint8_t* packet, int length)
{
    if (length < 6)
        return;
    uint32_t sequence = get_u32(packet + 1);
    if (sequence < reliable_in_seq) {
        send_ack(sequence); // delivered before: the server missed our answer
        return;
    }
    if (sequence == reliable_in_seq) {
        send_ack(sequence);
        reliable_in_seq++;
        handle_server_message(packet, length);
        while (reliable_held_list && reliable_held_list->sequence == reliable_in_seq) {
            reliable_message* m = reliable_held_list;
            reliable_held_list = m->next;
            reliable_in_seq++;
            handle_server_message(m->packet, m->length);
            free(m);
        }
        return;
    }
    // Held for later, up to a bound so a hostile server cannot make the
    // client keep every number it invents. A message beyond the bound is
    // not acknowledged: the server sends it again, and by then it fits.
    if (sequence - reliable_in_seq > uint32_t(reliable_held_window))
        return;
    send_ack(sequence);
    reliable_message** link = &reliable_held_list;
    while (*link && (*link)->sequence < sequence)
        link = &(*link)->next;
    if (*link && (*link)->sequence == sequence)
        return;
    reliable_message* m = new_message(length);
    m->sequence = sequence;
    memcpy(m->packet, packet, size_t(length));
    m->next = *link;
    *link = m;
}

void handle_server_message(const uint8_t* packet, int length)
{
    if (length < 6)
        return;
    switch (packet[5]) {
    case 19: {
        std::string text = payload_text(packet, length);
        console_printf("%s", text.c_str());
        // A chat line with a zero inside is recorded up to that zero, as
        // the console shows it.
        if (client_steps.record_chat)
            client_steps.record_chat(text.c_str());
        break;
    }
    case 21: gate_times(packet + 6, length - 6); break;
    case 24: server_command(payload_text(packet, length).c_str()); break;
    default: break;
    }
}

void reliable_free_lists()
{
    free_list(reliable_out_queue);
    free_list(reliable_held_list);
    reliable_out_seq = 0;
    reliable_in_seq = 0;
}

void file_send_tick()
{
    if (game_clock < next_part_time || !outgoing_file)
        return;
    next_part_time = game_clock + part_interval;
    uint8_t message[10 + part_bytes];
    memcpy(message, "sendpart -", 10);
    int n = stream_read(outgoing_file, message + 10, part_bytes);
    if (n >= 1) {
        queue_reliable_message(24, message, 10 + n);
        return;
    }
    stream_close(outgoing_file);
    outgoing_file = nullptr;
    queue_reliable_message(24, namefile_text, int(strnlen(namefile_text, reliable_payload_max)));
}

void file_send_start(const char* line)
{
    const char* p = line;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    while (*p && !isspace(static_cast<unsigned char>(*p)))
        p++;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    const char* name = p;
    for (const char* c = name; *c; c++) {
        if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '.') {
            console_print("Filename may only contain alphanumeric characters, '_' or '.'");
            return;
        }
    }
    if (10 + strlen(name) + 1 > sizeof namefile_text) {
        console_print("Filename too long");
        return;
    }
    if (outgoing_file) {
        stream_close(outgoing_file);
        outgoing_file = nullptr;
        console_print("Stopping previous transfer");
    }
    // A new transfer waits for the server's own "sendready".
    file_send_ready = 0;
    std::string path = std::string("@outgoing/") + name;
    outgoing_file = data_name_is_safe(path.c_str()) ? stream_open(path.c_str(), "rb") : nullptr;
    if (!outgoing_file) {
        namefile_text[0] = 0;
        console_print("Can't open file");
        return;
    }
    snprintf(namefile_text, sizeof namefile_text, "namefile %s", name);
    queue_reliable_message(24, "sendfile", 8);
    console_print("Sending file");
}
