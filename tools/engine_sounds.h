// The shipped engine sounds: for every bike class a .braap description
// ("default450f.braap" and so on), its SOUNDTABLE grid and the grid's raw
// 16-bit sample files.
//
// Each cell of a grid is a short recording of a running engine at one engine
// speed (its row) and throttle load (its column), made the way an engine
// makes it: at each firing the exhaust valve or port opens and a pressure
// pulse leaves the cylinder, which rings the pipe and silencer (a few damped
// resonances) and carries a burst of flow noise. The cells hold four
// consecutive firing periods from a stretch that has run long enough for the
// ringing of earlier firings to carry over, so the game can play them cycle
// after cycle. Four-strokes fire every second revolution with a long, low
// ringing (a thump); two-strokes fire every revolution with short, sharp
// pulses and high resonances (a buzz), and at closed throttle skip and
// stutter as two-strokes do.
//
// Everything is computed with additions and multiplications of doubles and
// our own exponential and sine, never the C library's, so the bytes are the
// same on every machine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace engine_sounds {

struct file {
    std::string name;
    std::vector<unsigned char> data;
};

namespace detail {

constexpr double sample_rate = 44100.0;
constexpr double pi = 3.14159265358979323846;
constexpr int cycles_per_cell = 4;

// e^x by halving the argument until it is small, a Taylor series, and
// squaring back.
inline double det_exp(double x)
{
    int halvings = 0;
    while (x > 0.125 || x < -0.125) {
        x *= 0.5;
        halvings++;
    }
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 16; k++) {
        term *= x / k;
        sum += term;
    }
    while (halvings--)
        sum *= sum;
    return sum;
}

// sin x after reducing x to -pi..pi.
inline double det_sin(double x)
{
    x -= 2.0 * pi * std::nearbyint(x / (2.0 * pi));
    double term = x, sum = x, x2 = x * x;
    for (int k = 1; k < 14; k++) {
        term *= -x2 / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

inline double det_cos(double x)
{
    return det_sin(x + pi / 2.0);
}

inline uint32_t hash(uint32_t a, uint32_t b)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// -1..1
inline double noise(uint32_t a, uint32_t b)
{
    return double(hash(a, b) & 0xFFFFFF) / double(0x800000) - 1.0;
}

struct resonance {
    double hz;
    double decay;          // seconds to fall to 1/e
    double at_idle, at_load; // amplitude at load 0 and 1
};

struct engine_model {
    const char* bike_class;
    double firings_per_revolution; // as the game's class template has it
    std::vector<int> rows;         // rpm
    double pulse_rise;             // seconds to the pressure pulse's peak
    double pulse_idle, pulse_load;
    resonance ring[4];
    double noise_idle, noise_load, noise_decay;
    double idle_cycle_strength[cycles_per_cell]; // per recorded cycle at closed throttle
    const char* idle_remap;        // the order idle cycles play in ("-1" for plain order)
    const char* description;       // the .braap lines after the soundtable line
};

// A firing period of the engine at this speed, in samples.
inline double period(const engine_model& m, int rpm)
{
    return sample_rate * 60.0 / (double(rpm) * m.firings_per_revolution);
}

// One cell's samples (before scaling): cycles_per_cell firing periods cut
// from a stretch long enough for the ringing to have settled.
inline std::vector<double> cell_signal(const engine_model& m, int row, int column)
{
    int rpm = m.rows[size_t(row)];
    double load = column;
    double p = period(m, rpm);
    double longest = m.noise_decay;
    for (const resonance& r : m.ring)
        longest = longest > r.decay ? longest : r.decay;
    if (longest < 2.0 * m.pulse_rise)
        longest = 2.0 * m.pulse_rise;
    double tail = 8.0 * longest * sample_rate;
    int lead = int(tail / p) + 1;
    int firings = lead + cycles_per_cell + 1;
    int total = int(std::ceil(p * firings)) + 2;
    std::vector<double> signal(size_t(total), 0.0);

    double low = m.rows.front(), high = m.rows.back();
    double loudness = 0.55 + 0.45 * (rpm - low) / (high - low);
    double pulse = m.pulse_idle + (m.pulse_load - m.pulse_idle) * load;
    double flow = m.noise_idle + (m.noise_load - m.noise_idle) * load;

    // Flow noise, softened by a one-pole low pass.
    std::vector<double> hiss(static_cast<size_t>(total));
    double lp = 0.0;
    for (int n = 0; n < total; n++) {
        lp += 0.45 * (noise(uint32_t(rpm * 7 + column), uint32_t(n)) - lp);
        hiss[size_t(n)] = lp;
    }

    for (int j = 0; j < firings; j++) {
        double start = p * j;
        int cycle = ((j - lead) % cycles_per_cell + cycles_per_cell) % cycles_per_cell;
        double strength = 1.0 + (1.0 - load) * (m.idle_cycle_strength[cycle] - 1.0);
        strength *= 1.0 + 0.07 * noise(uint32_t(rpm), uint32_t(1000 + j));
        strength *= loudness;
        int first = int(std::ceil(start));
        int last = first + int(tail);
        if (last > total)
            last = total;
        double tau0 = (first - start) / sample_rate;

        // The pulse: a rise to its peak at pulse_rise and an exponential fall.
        double pulse_fall = det_exp(-1.0 / (m.pulse_rise * sample_rate));
        double pulse_env = det_exp(-tau0 / m.pulse_rise);
        double noise_fall = det_exp(-1.0 / (m.noise_decay * sample_rate));
        double noise_env = det_exp(-tau0 / m.noise_decay);
        // Each resonance as a rotating, shrinking phasor.
        double re[4], im[4], rot_re[4], rot_im[4];
        for (int k = 0; k < 4; k++) {
            const resonance& r = m.ring[k];
            double w = 2.0 * pi * r.hz;
            double a = strength * (r.at_idle + (r.at_load - r.at_idle) * load) * det_exp(-tau0 / r.decay);
            re[k] = a * det_cos(w * tau0);
            im[k] = a * det_sin(w * tau0);
            double fall = det_exp(-1.0 / (r.decay * sample_rate));
            rot_re[k] = fall * det_cos(w / sample_rate);
            rot_im[k] = fall * det_sin(w / sample_rate);
        }
        for (int n = first; n < last; n++) {
            double tau = (n - start) / sample_rate;
            double v = strength * pulse * (tau / m.pulse_rise) * 2.718281828459045 * pulse_env;
            v += strength * flow * noise_env * hiss[size_t(n)];
            for (int k = 0; k < 4; k++) {
                v += im[k];
                double nr = re[k] * rot_re[k] - im[k] * rot_im[k];
                im[k] = re[k] * rot_im[k] + im[k] * rot_re[k];
                re[k] = nr;
            }
            signal[size_t(n)] += v;
            pulse_env *= pulse_fall;
            noise_env *= noise_fall;
        }
    }

    int from = int(std::nearbyint(p * lead));
    int count = int(std::nearbyint(p * cycles_per_cell));
    std::vector<double> cell(signal.begin() + from, signal.begin() + from + count);
    double mean = 0.0;
    for (double v : cell)
        mean += v;
    mean /= double(cell.size());
    for (double& v : cell)
        v -= mean;
    return cell;
}

inline std::string sample_name(const engine_model& m, int row, int column)
{
    return std::string("sounds/") + m.bike_class + "/" + std::to_string(m.rows[size_t(row)]) + "-" +
        (column ? "load" : "idle") + ".raw";
}

inline std::string table_name(const engine_model& m)
{
    return std::string("sounds/") + m.bike_class + ".soundtable";
}

inline std::vector<unsigned char> text_bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

inline void add_model(const engine_model& m, std::vector<file>* out)
{
    int rows = int(m.rows.size());
    std::vector<std::vector<double>> cells;
    double peak = 0.0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 2; c++) {
            cells.push_back(cell_signal(m, r, c));
            for (double v : cells.back())
                peak = peak > std::fabs(v) ? peak : std::fabs(v);
        }
    // The loudest cell peaks at 0.8 of full scale: the game's mix adds the
    // pipe's feedback on top.
    double gain = 0.8 / peak;

    std::string table = "SOUNDTABLE " + std::to_string(rows) + " 2\n";
    for (int r = 0; r < rows; r++)
        table += (r ? " " : "") + std::to_string(m.rows[size_t(r)]);
    table += "\n0 1\n";
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 2; c++) {
            const std::vector<double>& cell = cells[size_t(r * 2 + c)];
            file samples{sample_name(m, r, c), {}};
            for (double v : cell) {
                double s = std::nearbyint(v * gain * 32767.0);
                int16_t value = int16_t(s > 32767.0 ? 32767 : (s < -32768.0 ? -32768 : int(s)));
                samples.data.push_back(uint8_t(uint16_t(value) & 0xFF));
                samples.data.push_back(uint8_t(uint16_t(value) >> 8));
            }
            table += std::string(c ? "-1" : m.idle_remap) + " " + std::to_string(cycles_per_cell) + " " +
                samples.name + "\n";
            out->push_back(std::move(samples));
        }
    out->push_back({table_name(m), text_bytes(table)});

    std::string braap = std::string("# Engine sound of the ") + m.bike_class + " class\n" + "soundtable " +
        table_name(m) + "\n" + m.description;
    out->push_back({std::string("default") + m.bike_class + ".braap", text_bytes(braap)});
}

// The five classes. The torque range matches the class templates, so a bike's
// load reads the same with or without its description.
inline std::vector<engine_model> models()
{
    return {
        {"450f", 0.5, {1200, 2500, 4000, 6000, 8000, 10500}, 0.0012, 0.9, 1.4,
            {{82, 0.045, 0.55, 1.0}, {230, 0.020, 0.30, 0.70}, {640, 0.008, 0.10, 0.35}, {1900, 0.003, 0.03, 0.15}},
            0.03, 0.12, 0.006, {1.0, 0.85, 1.0, 0.9}, "-1",
            "# A big single: slow, heavy thumps at idle, a deep bark on the throttle.\n"
            "pipe 5.0 0.9182072 -0.5 0 15\n"
            "minrpm 1300\n"
            "lowtorque -2.5\n"
            "hightorque 2.5\n"
            "bias 0 45 -30 70 -55 20 -40 35 -10 60 -65 25\n"
            "scale 1 1.006 0.995 1.003 0.992 1.004 0.998\n"},
        {"250f", 0.5, {1500, 3000, 5000, 7500, 10000, 13000}, 0.0009, 0.8, 1.3,
            {{118, 0.030, 0.50, 0.90}, {330, 0.014, 0.30, 0.70}, {900, 0.006, 0.12, 0.40}, {2400, 0.0025, 0.04, 0.18}},
            0.035, 0.14, 0.005, {1.0, 0.88, 1.0, 0.92}, "-1",
            "# A small four-stroke: a lighter thump that revs out high.\n"
            "pipe 4.2 0.8 -0.5 0 15\n"
            "minrpm 1500\n"
            "lowtorque -2.5\n"
            "hightorque 2.5\n"
            "bias 0 35 -25 55 -40 15 -30 25\n"
            "scale 1 1.004 0.996 1.002 0.994 1.003\n"},
        {"250", 1.0, {1300, 3000, 5000, 7500, 9500}, 0.0006, 0.6, 1.2,
            {{180, 0.012, 0.35, 0.70}, {520, 0.007, 0.30, 0.80}, {1300, 0.0035, 0.15, 0.50}, {3100, 0.0015, 0.05, 0.25}},
            0.05, 0.20, 0.003, {1.0, 0.7, 0.9, 0.75}, "0 1 0 2 3 1 -1",
            "# A big two-stroke: a hard buzz on the pipe, a burble off the throttle.\n"
            "pipe 1.75 0.3 -0.45 0 15\n"
            "minrpm 1300\n"
            "lowtorque -3.5\n"
            "hightorque 3.5\n"
            "bias 0 30 -20 45 -35 10\n"
            "scale 1 1.003 0.997 1.002 0.996\n"},
        {"125", 1.0, {1500, 3500, 6000, 9000, 12000, 14000}, 0.00045, 0.5, 1.1,
            {{240, 0.009, 0.30, 0.60}, {700, 0.005, 0.30, 0.80}, {1700, 0.0025, 0.18, 0.55}, {3800, 0.0012, 0.06, 0.30}},
            0.06, 0.22, 0.0025, {1.0, 0.65, 0.9, 0.7}, "0 1 0 2 3 1 -1",
            "# A small two-stroke: a high, angry buzz that screams at the top.\n"
            "pipe 1.5 0.3 -0.45 0 15\n"
            "minrpm 1500\n"
            "lowtorque -3.5\n"
            "hightorque 3.5\n"
            "bias 0 35 -25 50 -40 15\n"
            "scale 1 1.003 0.997 1.002 0.996\n"},
        {"50", 1.0, {2000, 5000, 8000, 11000, 14000}, 0.00035, 0.45, 1.0,
            {{320, 0.007, 0.30, 0.50}, {900, 0.004, 0.30, 0.70}, {2200, 0.002, 0.20, 0.50}, {4500, 0.001, 0.08, 0.30}},
            0.07, 0.25, 0.002, {1.0, 0.7, 0.9, 0.75}, "0 1 0 2 3 1 -1",
            "# A mini two-stroke: a thin, fast buzz.\n"
            "pipe 1.0 0.25 -0.4 0 15\n"
            "minrpm 2000\n"
            "lowtorque -3.5\n"
            "hightorque 1.5\n"
            "bias 0 40 -30 55 -45 20\n"
            "scale 1 1.003 0.997 1.002 0.996\n"},
    };
}

} // namespace detail

// Every engine-sound file of the main archive, names data-relative.
inline std::vector<file> make_files()
{
    std::vector<file> out;
    for (const detail::engine_model& m : detail::models())
        detail::add_model(m, &out);
    return out;
}

} // namespace engine_sounds
