// Work shared among the processor's threads by the long-running checking
// tools: each thread fills a result of its own, merged at the end.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace halvorne::testing_support {

// Runs work(thread, thread_count, mine) on one thread per processor, each
// with a default-constructed Result of its own (no sharing until the end),
// and returns their merge (Result::merge).
template <class Result, class Work>
Result on_every_thread(Work work) {
  unsigned thread_count = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Result> per_thread(thread_count);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t)
    threads.emplace_back([&, t] {
      Result mine;  // not in the shared vector until the end: no false sharing
      work(t, thread_count, mine);
      per_thread[t] = mine;
    });
  Result all;
  for (unsigned t = 0; t < thread_count; ++t) {
    threads[t].join();
    all.merge(per_thread[t]);
  }
  return all;
}

}  // namespace halvorne::testing_support
