#pragma once
// The threads for computations that a request asks for (pass predictions). They run here rather
// than on the I/O threads, so a long computation never holds up other connections, the live
// streams or the sky loop; a request waits for its result without holding a thread.

#include <utility>

#include <cstddef>

#include <boost/asio/thread_pool.hpp>

namespace ambrelis::kiosk {

using ComputeExecutor = boost::asio::thread_pool::executor_type;

// Half the processors, at least one: requests may keep that many busy at once (more wait their
// turn), and the rest of the machine stays with the I/O threads and the sky loop.
std::size_t compute_thread_count();

}  // namespace ambrelis::kiosk
