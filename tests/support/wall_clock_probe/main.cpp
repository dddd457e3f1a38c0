// Prints what each wall-clock interface of the process returns, and checks that the monotonic
// clock and an Asio steady timer still run. Used to check the fake wall clock library.
//
// Output, one "name value" pair per line:
//   system_clock <seconds since the epoch, from std::chrono::system_clock>
//   clock_gettime_realtime <seconds>
//   clock_gettime_realtime_coarse <seconds>
//   gettimeofday <seconds>
//   time <seconds>
//   monotonic_advanced <1 when CLOCK_MONOTONIC moved across a 20 ms sleep>
//   steady_timer_fired <1 when a 20 ms Asio steady timer completed within 5 s>
#include <sys/time.h>
#include <time.h>

#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double seconds_of(const timespec& ts) { return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9; }

}  // namespace

int main() {
    const auto system_now = std::chrono::system_clock::now().time_since_epoch();
    std::printf("system_clock %.6f\n", std::chrono::duration<double>(system_now).count());

    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::printf("clock_gettime_realtime %.6f\n", seconds_of(ts));
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    std::printf("clock_gettime_realtime_coarse %.6f\n", seconds_of(ts));

    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::printf("gettimeofday %.6f\n", static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6);
    std::printf("time %lld\n", static_cast<long long>(time(nullptr)));

    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_MONOTONIC, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock_gettime(CLOCK_MONOTONIC, &after);
    std::printf("monotonic_advanced %d\n", seconds_of(after) - seconds_of(before) >= 0.015 ? 1 : 0);

    boost::asio::io_context io;
    boost::asio::steady_timer timer(io, std::chrono::milliseconds(20));
    bool fired = false;
    timer.async_wait([&fired](const boost::system::error_code& error) { fired = !error; });
    io.run_for(std::chrono::seconds(5));
    std::printf("steady_timer_fired %d\n", fired ? 1 : 0);
    return 0;
}
