#pragma once

#include <cstddef>
#include <functional>

namespace tavrix {

// Runs job(0) ... job(count - 1) on the calling thread and the helper threads of one process-wide
// pool (kept alive, so what a helper keeps per thread — read buffers, loaded models — is reused).
// Returns when every job has run; safe to call from inside a job.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& job);

// The helper threads of the pool (one fewer than the cores).
std::size_t parallelHelperCount();

} // namespace tavrix
