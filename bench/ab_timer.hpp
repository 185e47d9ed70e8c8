#pragma once
// Anchor and project timed alternately (A B A B ...) within one benchmark, so both see
// the same load of the shared machine; the medians and their ratio become counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kerno::bench {

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

class AlternatingTimer {
 public:
  // Times `anchor`, then `project`; the project's time is the iteration's time.
  template <class A, class P>
  void iteration(benchmark::State& st, A&& anchor, P&& project) {
    iteration(st, anchor, [] {}, project);
  }

  // The same, with `between` run untimed after the anchor and before the project.
  template <class A, class B, class P>
  void iteration(benchmark::State& st, A&& anchor, B&& between, P&& project) {
    anchor_.push_back(seconds(anchor));
    between();
    project_.push_back(seconds(project));
    st.SetIterationTime(project_.back());
  }

  // The same for work that times itself: `anchor` and `project` return their seconds (up to
  // a signal, say, leaving out their teardown).
  template <class A, class P>
  void iteration_self_timed(benchmark::State& st, A&& anchor, P&& project) {
    anchor_.push_back(anchor());
    project_.push_back(project());
    st.SetIterationTime(project_.back());
  }

  // Counters anchor_ms and project_ms (medians), ratio (project / anchor), the range of each
  // (anchor_min_ms, anchor_max_ms, project_min_ms, project_max_ms) and of one pair's ratio
  // (ratio_min, ratio_max).
  void report(benchmark::State& st) {
    double a = median(anchor_) * 1000.0;
    double p = median(project_) * 1000.0;
    st.counters["anchor_ms"] = a;
    st.counters["project_ms"] = p;
    st.counters["ratio"] = a > 0 ? p / a : 0;
    report_range(st, "anchor", anchor_);
    report_range(st, "project", project_);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < anchor_.size(); ++i)
      if (anchor_[i] > 0) ratios.push_back(project_[i] / anchor_[i]);
    if (ratios.empty()) return;
    st.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    st.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  }

 private:
  static void report_range(benchmark::State& st, const std::string& name, const std::vector<double>& v) {
    if (v.empty()) return;
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    st.counters[name + "_min_ms"] = *lo * 1000.0;
    st.counters[name + "_max_ms"] = *hi * 1000.0;
  }

  template <class F>
  static double seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  std::vector<double> anchor_;
  std::vector<double> project_;
};

}  // namespace kerno::bench
