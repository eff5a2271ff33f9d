// Side-by-side benchmarks: our way and the plain way of doing the same work, measured in
// interleaved rounds of one run (which side goes first alternates), so that load on a busy
// machine falls on both alike. Each side reports a figure per round (higher is better, e.g.
// items per second) and may report latencies; the comparison is the median of the pairwise
// ratios of the rounds, and the worst round's ratio beside it.
//
// report() sets the benchmark's counters and, when BENCH_TABLE names a file, appends one line
// to it (scripts/bench.sh prints those lines as one table).
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Round {
  double figure = 0;  // higher is better
  double p50_us = 0;  // latencies, 0 when the side has none
  double p99_us = 0;
};

struct Comparison {
  std::vector<Round> ours, peer;
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The p-th percentile (0..100) of samples, in place.
inline double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  auto k = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

// BENCH_SIDE=ours or BENCH_SIDE=peer runs that side alone (to profile one side); the other
// side's rounds then copy its figures, so the ratios read 1.
inline Comparison interleave(int rounds, const std::function<Round()>& ours, const std::function<Round()>& peer) {
  Comparison c;
  if (const char* side = getenv("BENCH_SIDE"); side && *side) {
    const bool mine = std::string(side) == "ours";
    for (int i = 0; i < rounds; ++i) c.ours.push_back(mine ? ours() : peer());
    c.peer = c.ours;
    return c;
  }
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      c.ours.push_back(ours());
      c.peer.push_back(peer());
    } else {
      c.peer.push_back(peer());
      c.ours.push_back(ours());
    }
  }
  return c;
}

// `unit` names the figure ("posts/s", "MiB/s"); with `lower_is_better` the figure is a time and
// the ratio is peer / ours turned round (ours / peer), as the goals state times.
inline void report(benchmark::State& state, const std::string& work, const std::string& unit, const Comparison& c,
                   bool lower_is_better = false) {
  std::vector<double> ratios, ours, peer, ours_p99, peer_p99, p99_ratios;
  for (std::size_t i = 0; i < c.ours.size(); ++i) {
    ours.push_back(c.ours[i].figure);
    peer.push_back(c.peer[i].figure);
    ratios.push_back(c.peer[i].figure > 0 ? c.ours[i].figure / c.peer[i].figure : 0);
    ours_p99.push_back(c.ours[i].p99_us);
    peer_p99.push_back(c.peer[i].p99_us);
    if (c.peer[i].p99_us > 0) p99_ratios.push_back(c.ours[i].p99_us / c.peer[i].p99_us);
  }
  if (const char* rounds = getenv("BENCH_ROUNDS"); rounds && *rounds)  // each round, to see where it dips
    for (std::size_t i = 0; i < c.ours.size(); ++i)
      std::fprintf(stderr, "%s round %zu: %.1f / %.1f = %.2f\n", work.c_str(), i, c.ours[i].figure, c.peer[i].figure,
                   ratios[i]);
  const double ratio = median(ratios);
  const double worst = lower_is_better ? *std::max_element(ratios.begin(), ratios.end())
                                       : *std::min_element(ratios.begin(), ratios.end());
  state.counters["ours"] = median(ours);
  state.counters["peer"] = median(peer);
  state.counters["ratio"] = ratio;
  state.counters["worst"] = worst;
  std::vector<double> ours_p50, peer_p50;
  for (std::size_t i = 0; i < c.ours.size(); ++i) {
    ours_p50.push_back(c.ours[i].p50_us);
    peer_p50.push_back(c.peer[i].p50_us);
  }
  const bool latencies = !p99_ratios.empty();
  if (latencies) {
    state.counters["ours_p99_us"] = median(ours_p99);
    state.counters["peer_p99_us"] = median(peer_p99);
    state.counters["p99_ratio"] = median(p99_ratios);
  }
  const char* table = getenv("BENCH_TABLE");
  if (!table || !*table) return;
  if (FILE* f = std::fopen(table, "a")) {
    std::fprintf(f, "%-34s %12.1f %12.1f %-8s %6.2f %6.2f", work.c_str(), median(ours), median(peer), unit.c_str(),
                 ratio, worst);
    if (latencies)
      std::fprintf(f, "   p50 %.1f/%.1f us  p99 %.1f/%.1f us (%.2f)", median(ours_p50), median(peer_p50),
                   median(ours_p99), median(peer_p99), median(p99_ratios));
    std::fprintf(f, "\n");
    std::fclose(f);
  }
}

// A fresh device folder for the benchmark's process (removed at exit), unless one is given.
inline void use_temporary_device() {
  if (const char* given = getenv("DEVICE_ROOT"); given && *given) return;
  static std::string root = [] {
    std::string t = (std::filesystem::temp_directory_path() / "bench-device-XXXXXX").string();
    if (!mkdtemp(t.data())) return std::string();
    setenv("DEVICE_ROOT", t.c_str(), 1);
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(root, ec); });
    return t;
  }();
}

}  // namespace bench
