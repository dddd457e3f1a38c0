// Entry point of the kiosk sky server (the start-up sequence is being built).
#include "log/log.hpp"

int main() {
    ambrelis::kiosk::log::init_from_env();
    return 0;
}
